vantro_test(test_dialog SOURCES test_dialog.cpp LIBS vantro_dialog vantro_platform_inner vantro_test_fixtures Qt6::Widgets Qt6::Test
            LABELS threaded)
vantro_e2e(e2e_dialog_interval dialog_interval.sh)
# The dialog's fit again at scale 2: one logical pixel is two device pixels.
gtest_discover_tests(test_dialog DISCOVERY_MODE PRE_TEST TEST_FILTER "*DialogFont*" TEST_PREFIX "scale2:"
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ENVIRONMENT_MODIFICATION "QT_SCALE_FACTOR=set:2"
             TIMEOUT ${VANTRO_TEST_TIMEOUT})
vantro_e2e(e2e_dialog_twice dialog_twice.sh)
