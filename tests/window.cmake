# The window procedure against a recording platform: its own sources, no toolkit.
vantro_test(test_window SOURCES test_window.cpp ${PROJECT_SOURCE_DIR}/window/window.cpp
            ${PROJECT_SOURCE_DIR}/window/graph.cpp ${PROJECT_SOURCE_DIR}/shell/globals.cpp)
foreach(dir platform shell measure dialog resources window)
  target_include_directories(test_window PRIVATE ${PROJECT_SOURCE_DIR}/${dir})
endforeach()

# Pixels on the offscreen platform, at scale 1 and again at scale 2 for the Scale2 cases.
add_executable(test_paint test_paint.cpp)
target_link_libraries(test_paint PRIVATE vantro_window Qt6::Widgets GTest::gtest GTest::gtest_main)
target_include_directories(test_paint PRIVATE ${PROJECT_SOURCE_DIR}/platform)
gtest_discover_tests(test_paint DISCOVERY_MODE PRE_TEST TEST_FILTER "-Scale2.*"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${VANTRO_TEST_TIMEOUT})
gtest_discover_tests(test_paint DISCOVERY_MODE PRE_TEST TEST_FILTER "Scale2.*" TEST_PREFIX "scale2:"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "QT_SCALE_FACTOR=set:2"
             TIMEOUT ${VANTRO_TEST_TIMEOUT})

vantro_e2e(e2e_window_colours window_colours.sh)
