# paint: one whole client paint into an offscreen image; bench/paint.sh adds the
# processor time of the real program's window and sampler threads under Xvfb.
if(benchmark_FOUND)
  add_executable(paint paint.cpp)
  target_link_libraries(paint PRIVATE vantro_window vantro_platform_inner vantro_resources Qt6::Widgets
                        benchmark::benchmark)
  set_target_properties(paint PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
