vantro_test(test_measure SOURCES test_measure.cpp LIBS vantro_measure vantro_platform_inner vantro_test_fixtures LABELS threaded)
vantro_test(test_threads SOURCES test_threads.cpp LIBS vantro_platform_inner vantro_test_fixtures LABELS threaded)
# A longer test under load: alone in a ctest run, and in turn with other runs on the machine.
add_executable(test_isolation test_isolation.cpp)
target_link_libraries(test_isolation PRIVATE vantro_measure vantro_platform_inner vantro_test_fixtures vantro_resources GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_isolation DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS load RUN_SERIAL TRUE TIMEOUT 120)
