# The host's --screenshot from the tree window's first paint to the end of
# the session, beside a minimal Qt program's grab of two windows to PNG.
# Included from bench/CMakeLists.txt.
if(KESTO_BUILD_QT)
  add_executable(screenshot_bench ${CMAKE_CURRENT_LIST_DIR}/screenshot_bench.cpp
                 ${PROJECT_SOURCE_DIR}/host/screenshot.cpp)
  target_link_libraries(screenshot_bench PRIVATE benchmark::benchmark kesto_host_window platform_qt
                        kesto_in_process kd71 gua71 Qt6::Widgets)
  add_dependencies(screenshot_bench kesto_tree_icons)
endif()
