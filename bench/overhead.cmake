# overhead: what running vantro (the real binary, under Xvfb) costs a fixed CPU-bound
# workload, in this session and from another; compares binaries given by path.
add_executable(overhead overhead.cpp)
target_link_libraries(overhead PRIVATE vantro_load)
add_dependencies(overhead vantro)
