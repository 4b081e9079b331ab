# A whole office signing in at nine o'clock against one server: one load
# run, its figures as a Google benchmark's counters. Included from
# bench/CMakeLists.txt.
find_package(PostgreSQL REQUIRED)
add_executable(office_bench ${CMAKE_CURRENT_LIST_DIR}/office_bench.cpp)
target_link_libraries(office_bench PRIVATE benchmark::benchmark rights_store kesto_test_support
                      PostgreSQL::PostgreSQL)
target_compile_definitions(office_bench PRIVATE
                           KESTO_PG_SERVER="${CMAKE_SOURCE_DIR}/tests/pg/pg_server")
