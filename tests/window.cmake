# The window procedure against a recording platform: its own sources, no toolkit.
vantro_test(test_window SOURCES test_window.cpp ${PROJECT_SOURCE_DIR}/window/window.cpp
            ${PROJECT_SOURCE_DIR}/window/graph.cpp ${PROJECT_SOURCE_DIR}/shell/globals.cpp)
foreach(dir platform shell measure dialog resources window)
  target_include_directories(test_window PRIVATE ${PROJECT_SOURCE_DIR}/${dir})
endforeach()
