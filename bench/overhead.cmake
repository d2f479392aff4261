# overhead: what the counting threads cost a CPU-bound workload, their tally rate,
# and the sampler's time per sample. Uses the kernel readers of vantro_load.
add_executable(overhead overhead.cpp)
target_link_libraries(overhead PRIVATE vantro_measure vantro_load)
