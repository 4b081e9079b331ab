# The rights store's benchmark: verify and an opening's checks on files of
# 10^2 to 10^5 users and on a PostgreSQL server, beside raw SQLite and libpq.
# Included from bench/CMakeLists.txt.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_executable(rights_bench ${CMAKE_CURRENT_LIST_DIR}/rights_bench.cpp)
find_package(PostgreSQL REQUIRED)
find_package(SQLite3 REQUIRED)
target_link_libraries(rights_bench PRIVATE benchmark::benchmark rights_store kesto_test_support
                      PkgConfig::SODIUM PostgreSQL::PostgreSQL SQLite::SQLite3)
kesto_headers(rights_bench PRIVATE suite/rights/tests/test_server.h)
# The benchmark starts a PostgreSQL server of its own with the tests' script.
# It runs kesto-admin too, as an administrator does.
target_compile_definitions(rights_bench PRIVATE
                           KESTO_PG_SERVER="${CMAKE_SOURCE_DIR}/tests/pg/pg_server"
                           KESTO_ADMIN="$<TARGET_FILE:kesto-admin>")
add_dependencies(rights_bench kesto-admin rights_store_pg)
