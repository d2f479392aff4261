vantro_test(test_queue SOURCES test_queue.cpp LIBS vantro_platform Qt6::Core LABELS threaded)
vantro_test(test_windows SOURCES test_windows.cpp LIBS vantro_platform Qt6::Widgets Qt6::Test)
vantro_test(test_process SOURCES test_process.cpp LIBS vantro_platform LABELS threaded)
