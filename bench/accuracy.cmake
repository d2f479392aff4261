# The load generator, its command-line front, and the kernel's accounting to compare with.
add_library(vantro_load STATIC load.cpp kernel.cpp)
target_include_directories(vantro_load PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vantro_load PUBLIC Threads::Threads)
add_executable(load load_main.cpp)
target_link_libraries(load PRIVATE vantro_load)

# accuracy: the real counting threads and sampler against /proc/stat under scripted loads.
add_executable(accuracy accuracy.cpp)
target_link_libraries(accuracy PRIVATE vantro_measure vantro_load)
