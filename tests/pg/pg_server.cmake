# The PostgreSQL server the tests share: the CTest fixture pg_server starts it
# (tests/pg/pg_server) before the first test that needs it and stops and
# removes it after the last, also when a test failed. Included from the top
# CMakeLists.txt, before the folders whose tests use it.
set(KESTO_PG_STATE "${CMAKE_BINARY_DIR}/pg-server")
add_test(NAME pg_server_start
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/pg_server" start "${KESTO_PG_STATE}")
add_test(NAME pg_server_stop
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/pg_server" stop "${KESTO_PG_STATE}")
set_tests_properties(pg_server_start PROPERTIES FIXTURES_SETUP pg_server TIMEOUT 120)
set_tests_properties(pg_server_stop PROPERTIES FIXTURES_CLEANUP pg_server TIMEOUT 120)

# The properties of a test that uses the server: it runs after the start and
# before the stop, one such test at a time (they share the server's roles),
# and finds the server through $KESTO_TEST_PG.
set(KESTO_PG_TEST_PROPERTIES
    FIXTURES_REQUIRED pg_server
    RESOURCE_LOCK pg_server
    ENVIRONMENT "KESTO_TEST_PG=${KESTO_PG_STATE}")

# A primary and its synchronous standby (tests/pg/pg_pair) for the failover
# tests, started and stopped the same way.
set(KESTO_PG_PAIR_STATE "${CMAKE_BINARY_DIR}/pg-pair")
add_test(NAME pg_pair_start
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/pg_pair" start "${KESTO_PG_PAIR_STATE}")
add_test(NAME pg_pair_stop
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/pg_pair" stop "${KESTO_PG_PAIR_STATE}")
set_tests_properties(pg_pair_start PROPERTIES FIXTURES_SETUP pg_pair TIMEOUT 120)
set_tests_properties(pg_pair_stop PROPERTIES FIXTURES_CLEANUP pg_pair TIMEOUT 120)
set(KESTO_PG_PAIR_TEST_PROPERTIES
    FIXTURES_REQUIRED pg_pair
    RESOURCE_LOCK pg_pair
    ENVIRONMENT "KESTO_TEST_PG_PAIR=${KESTO_PG_PAIR_STATE}")

# The office-server guide's backup and restore of a server store, followed
# on the test server.
add_test(NAME pg.backup_recipe
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/backup_recipe" "${KESTO_PG_STATE}"
                 "$<TARGET_FILE:kesto-admin>")
set_tests_properties(pg.backup_recipe PROPERTIES ${KESTO_PG_TEST_PROPERTIES} TIMEOUT 120)
