# The platform's benchmarks: the table's record buffer against memcpy, and
# events handled on the posting thread and handed over from another one.
# Included from bench/CMakeLists.txt.
add_executable(platform_bench ${CMAKE_CURRENT_LIST_DIR}/platform_bench.cpp)
target_link_libraries(platform_bench PRIVATE benchmark::benchmark platform)
