# The Qt display's benchmarks (offscreen): opening the tree window beside a
# minimal Qt program, a click's round trip, and a list of 10^5 rows.
# Included from bench/CMakeLists.txt.
if(TARGET platform_qt)
  add_executable(qt_bench ${CMAKE_CURRENT_LIST_DIR}/qt_bench.cpp)
  target_link_libraries(qt_bench PRIVATE benchmark::benchmark platform_qt kesto Qt6::Widgets Qt6::Test)
  if(TARGET kesto_tree_icons)
    add_dependencies(qt_bench kesto_tree_icons)
  endif()
endif()
