# Memory over a working day: a real kesto-host opening and closing its tree
# window 10,000 times, its resident set after 100 and after 10,000.
# Included from bench/CMakeLists.txt.
if(KESTO_BUILD_QT)
  add_executable(memory_bench ${CMAKE_CURRENT_LIST_DIR}/memory_bench.cpp)
  target_link_libraries(memory_bench PRIVATE benchmark::benchmark kesto_test_support)
  add_dependencies(memory_bench kesto-host)
endif()
