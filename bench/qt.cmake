# The Qt display's benchmarks (offscreen): opening the tree window beside a
# minimal Qt program, a click's round trip, and a list of 10^5 rows.
# Included from bench/CMakeLists.txt.
if(KESTO_BUILD_QT)
  add_executable(qt_bench ${CMAKE_CURRENT_LIST_DIR}/qt_bench.cpp)
  target_link_libraries(qt_bench PRIVATE benchmark::benchmark platform_qt kesto_in_process kd71 gua71
                        Qt6::Widgets Qt6::Test)
  add_dependencies(qt_bench kesto_tree_icons)
endif()
