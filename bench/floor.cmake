# floor: a minimal Qt Widgets window that only fills its client at each tick;
# bench/floor.sh measures its process as bench/paint_ab.sh measures vantro's.
add_executable(floor floor.cpp)
target_link_libraries(floor PRIVATE Qt6::Widgets)
set_target_properties(floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
