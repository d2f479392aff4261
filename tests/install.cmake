# The installed desktop program: install tree, validators, Debian package, and the
# running window's class and icon as the launcher sees them.
add_test(NAME install_tree COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/install_tree.sh ${PROJECT_BINARY_DIR}
         ${PROJECT_VERSION})
add_test(NAME deb_package COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/deb_package.sh ${PROJECT_BINARY_DIR}
         ${PROJECT_VERSION} ${VANTRO_HARDENING})
# Both install the build; the lock keeps them from writing install_manifest.txt at once.
set_tests_properties(install_tree deb_package PROPERTIES LABELS install RESOURCE_LOCK vantro_install TIMEOUT 180)

add_test(NAME e2e_window_class COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/window_class.sh
         $<TARGET_FILE:vantro> ${PROJECT_SOURCE_DIR}/resources/vantro.desktop)
set_tests_properties(e2e_window_class PROPERTIES LABELS "e2e;install" TIMEOUT 180)
