vantro_test(test_queue SOURCES test_queue.cpp LIBS vantro_platform_inner Qt6::Core LABELS threaded)
vantro_test(test_windows SOURCES test_windows.cpp LIBS vantro_platform_inner vantro_test_fixtures Qt6::Widgets Qt6::Test)
target_compile_definitions(test_windows PRIVATE VANTRO_SUMMARY="${PROJECT_DESCRIPTION}")
vantro_test(test_placement SOURCES test_placement.cpp LIBS vantro_platform_inner vantro_test_fixtures Qt6::Widgets)
vantro_test(test_session SOURCES test_session.cpp LIBS vantro_platform_inner vantro_test_fixtures Qt6::Widgets)
vantro_test(test_process SOURCES test_process.cpp LIBS vantro_platform_inner vantro_test_fixtures LABELS threaded)

# The platform's boundary is the build's: a file built as window/'s files are cannot
# include an inner platform header. Built only by this test, which passes when the
# compiler names the missing header.
add_library(boundary_handles_from_window OBJECT EXCLUDE_FROM_ALL boundary/handles_from_window.cpp)
target_link_libraries(boundary_handles_from_window PRIVATE vantro_window)
add_test(NAME platform_boundary
         COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target boundary_handles_from_window)
set_tests_properties(platform_boundary PROPERTIES TIMEOUT ${VANTRO_TEST_TIMEOUT}
  PASS_REGULAR_EXPRESSION "handles\\.h: No such file|'handles\\.h' file not found")
