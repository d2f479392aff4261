vantro_test(test_measure SOURCES test_measure.cpp LIBS vantro_measure LABELS threaded)
vantro_test(test_threads SOURCES test_threads.cpp LIBS vantro_platform LABELS threaded)
