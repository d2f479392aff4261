# wakeups: the interrupts the counting causes (local timer, function-call), its share of
# one processor and what other monitors see, at idle and under loads; compares binaries.
add_executable(wakeups wakeups.cpp)
target_link_libraries(wakeups PRIVATE vantro_load)
add_dependencies(wakeups vantro)
