# Access control of page commands: pure data and decisions, no GTK, so it has its own
# library and table tests. Included by desktop/webview/CMakeLists.txt.
add_library(webview_acl STATIC "${CMAKE_CURRENT_LIST_DIR}/acl.cpp")
target_link_libraries(webview_acl PUBLIC common)

cedar_add_test(NAME acl_tests SOURCES "${CMAKE_CURRENT_LIST_DIR}/tests/acl_test.cpp" LIBS webview_acl)
