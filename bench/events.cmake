# The tree window's benchmark: launching an accepted entry to the started
# thread, and a search miss beside a plain scan of the same captions.
# Included from bench/CMakeLists.txt.
add_executable(events_bench ${CMAKE_CURRENT_LIST_DIR}/events_bench.cpp)
target_link_libraries(events_bench PRIVATE kesto_in_process suite_common kd71 gua71 kesto_test_support
                      benchmark::benchmark)
