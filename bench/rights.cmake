# The rights store's benchmark: verify against 10^4 users and 10^5 rules.
# Included from bench/CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_executable(rights_bench ${CMAKE_CURRENT_LIST_DIR}/rights_bench.cpp)
target_link_libraries(rights_bench PRIVATE benchmark::benchmark rights_store kesto_test_support
                      PkgConfig::SODIUM)
