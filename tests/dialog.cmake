vantro_test(test_dialog SOURCES test_dialog.cpp LIBS vantro_dialog vantro_platform vantro_test_fixtures Qt6::Widgets Qt6::Test
            LABELS threaded)
vantro_e2e(e2e_dialog_interval dialog_interval.sh)
vantro_e2e(e2e_dialog_twice dialog_twice.sh)
