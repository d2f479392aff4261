# The window procedure against a recording platform: test_window.cpp defines every
# platform operation the procedure calls, EntryProc and the settings record, so the
# linker takes none of the platform's, the dialog's or settings.cpp's objects from
# their libraries, and no toolkit runs.
vantro_test(test_window SOURCES test_window.cpp LIBS vantro_window)
# The man page whose texts the tip's lines are checked against.
target_compile_definitions(test_window PRIVATE VANTRO_MAN_SOURCE="${PROJECT_SOURCE_DIR}/resources/vantro.1.scd")

# Pixels on the offscreen platform, at scale 1 and again at scale 2 for the Scale2 cases.
add_executable(test_paint test_paint.cpp)
target_link_libraries(test_paint PRIVATE vantro_window vantro_platform_inner vantro_resources Qt6::Widgets Qt6::Test GTest::gtest
                                         GTest::gtest_main)
gtest_discover_tests(test_paint DISCOVERY_MODE PRE_TEST TEST_FILTER "-Scale2.*"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${VANTRO_TEST_TIMEOUT})
gtest_discover_tests(test_paint DISCOVERY_MODE PRE_TEST TEST_FILTER "Scale2.*" TEST_PREFIX "scale2:"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "QT_SCALE_FACTOR=set:2"
             TIMEOUT ${VANTRO_TEST_TIMEOUT})

vantro_e2e(e2e_window_colours window_colours.sh)
vantro_e2e(e2e_window_keys window_keys.sh)
vantro_e2e(e2e_window_tip window_tip.sh)
vantro_e2e(e2e_window_theme window_theme.sh)
vantro_e2e(e2e_window_assistive window_assistive.sh)
set_tests_properties(e2e_window_assistive PROPERTIES SKIP_RETURN_CODE 77)
vantro_e2e(e2e_window_assistive_follow window_assistive_follow.sh)
set_tests_properties(e2e_window_assistive_follow PROPERTIES SKIP_RETURN_CODE 77)
vantro_e2e(e2e_window_newest window_newest.sh)
set_tests_properties(e2e_window_newest PROPERTIES SKIP_RETURN_CODE 77)
vantro_test(test_grid SOURCES test_grid.cpp LIBS vantro_window)
vantro_e2e(e2e_window_processors window_processors.sh)
set_tests_properties(e2e_window_processors PROPERTIES SKIP_RETURN_CODE 77)
vantro_e2e(e2e_window_processors_assistive window_processors_assistive.sh)
set_tests_properties(e2e_window_processors_assistive PROPERTIES SKIP_RETURN_CODE 77)
# A stand-in counting process of any number of processors, for the scripts and screenshots.
add_executable(fake_counting fake_counting.cpp)
target_link_libraries(fake_counting PRIVATE vantro_measure)
