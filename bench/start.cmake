# Starting and signing in, as whole processes: kesto-host's start to its
# sign-in window painted beside a minimal Qt program's start to its first
# paint (first_paint_app), and Enter to the tree window painted beside the
# Argon2id verify alone and a plain Qt program doing that verify and showing
# a QTreeView (verify_tree_app). Included from bench/CMakeLists.txt.
if(KESTO_BUILD_QT)
  add_executable(first_paint_app ${CMAKE_CURRENT_LIST_DIR}/first_paint_app.cpp)
  target_link_libraries(first_paint_app PRIVATE Qt6::Widgets)
  add_executable(verify_tree_app ${CMAKE_CURRENT_LIST_DIR}/verify_tree_app.cpp)
  target_link_libraries(verify_tree_app PRIVATE Qt6::Widgets sodium)
  add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp)
  target_link_libraries(start_bench PRIVATE benchmark::benchmark sodium kesto_test_support)
  add_dependencies(start_bench kesto-host first_paint_app verify_tree_app)
endif()
