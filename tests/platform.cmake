vantro_test(test_queue SOURCES test_queue.cpp LIBS vantro_platform Qt6::Core LABELS threaded)
vantro_test(test_windows SOURCES test_windows.cpp LIBS vantro_platform vantro_test_fixtures Qt6::Widgets Qt6::Test)
vantro_test(test_placement SOURCES test_placement.cpp LIBS vantro_platform vantro_test_fixtures Qt6::Widgets)
vantro_test(test_session SOURCES test_session.cpp LIBS vantro_platform vantro_test_fixtures Qt6::Widgets)
