# paintrate: the real window process's share of one processor at 0 ms and 1 ms,
# compared between binaries given by path.
add_executable(paintrate paintrate.cpp)
target_link_libraries(paintrate PRIVATE vantro_load)
add_dependencies(paintrate vantro)
