vantro_test(test_profile SOURCES test_profile.cpp LIBS vantro_platform)
