add_executable(profile_dump profile_dump.cpp)
target_link_libraries(profile_dump PRIVATE vantro_state)
vantro_test(test_settings SOURCES test_settings.cpp LIBS vantro_state)
