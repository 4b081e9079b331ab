# Opening the tree window with the real rights store on the headless display.
# Included from bench/CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_executable(store_window_bench ${CMAKE_CURRENT_LIST_DIR}/store_window_bench.cpp)
target_link_libraries(store_window_bench PRIVATE kesto_in_process gua71_store suite_common kesto_test_support
  benchmark::benchmark PkgConfig::SODIUM)
