# The tree model's benchmark: collapse, expand and find by procedure on large
# synthetic tables, beside a plain scan of the same rows.
# Included from bench/CMakeLists.txt.
add_executable(tree_bench ${CMAKE_CURRENT_LIST_DIR}/tree_bench.cpp)
target_link_libraries(tree_bench PRIVATE kesto_in_process benchmark::benchmark)
