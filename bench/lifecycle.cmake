# The module's lifecycle and one run of the tree window.
# Included from bench/CMakeLists.txt.

# dlopen + KESTO_INIT + KESTO_KILL + dlclose of libkesto, as a host does it:
# linked against the suite's libraries, not against libkesto.
add_executable(lifecycle_bench ${CMAKE_CURRENT_LIST_DIR}/lifecycle_bench.cpp)
target_link_libraries(lifecycle_bench PRIVATE benchmark::benchmark kesto_loader platform suite_common
                      kd71 gua71)
target_compile_definitions(lifecycle_bench PRIVATE KESTO_LIBRARY="$<TARGET_FILE:kesto>")
add_dependencies(lifecycle_bench kesto)

# One run of TreeApp on the headless display with the scripted rights provider.
add_executable(treeapp_bench ${CMAKE_CURRENT_LIST_DIR}/treeapp_bench.cpp)
target_link_libraries(treeapp_bench PRIVATE benchmark::benchmark kesto_in_process suite_common kd71 gua71
                      kesto_test_support kesto_session_recorder)
