# The load generator, its command-line front, the kernel's accounting to compare with,
# and the harness that runs the real program under Xvfb for the benchmarks.
add_library(vantro_load STATIC load.cpp kernel.cpp real.cpp)
target_include_directories(vantro_load PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# The counting process's name, from the platform's protocol header; no platform code.
target_include_directories(vantro_load PUBLIC ${PROJECT_SOURCE_DIR}/platform/public)
target_compile_definitions(vantro_load PRIVATE VANTRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(vantro_load PUBLIC Threads::Threads)
add_executable(load load_main.cpp)
target_link_libraries(load PRIVATE vantro_load)

# accuracy: separate vantro processes, read over AT-SPI, against /proc/stat under
# scripted loads; needs only the binary (and tests/profile_set for the interval).
add_executable(accuracy accuracy.cpp)
target_link_libraries(accuracy PRIVATE vantro_load)
# The per-processor mode reads the counting process's shared record as measure/ lays it out.
target_include_directories(accuracy PRIVATE ${PROJECT_SOURCE_DIR}/measure)
add_dependencies(accuracy vantro)

# processors: each processor's cell of the real program, read over AT-SPI, against loads
# pinned on chosen processors.
add_executable(processors processors.cpp)
target_link_libraries(processors PRIVATE vantro_load)
target_include_directories(processors PRIVATE ${PROJECT_SOURCE_DIR}/measure)
add_dependencies(processors vantro profile_set)
