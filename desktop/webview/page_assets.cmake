# The compiled-in page: the asset table the program serves from, the packer that makes
# its source from the page's build output when the program is built, and their tests.
# Included from desktop/webview/CMakeLists.txt.
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET GLOBAL libcrypto)

add_library(webview_page_assets STATIC "${CMAKE_CURRENT_LIST_DIR}/page_assets.cpp")
target_link_libraries(webview_page_assets PUBLIC common PRIVATE PkgConfig::BROTLIDEC)

add_library(webview_asset_packer STATIC "${CMAKE_CURRENT_LIST_DIR}/tools/asset_packer.cpp")
target_link_libraries(webview_asset_packer
  PUBLIC webview_page_assets platform PRIVATE PkgConfig::BROTLIENC PkgConfig::LIBCRYPTO)

add_executable(pack_assets "${CMAKE_CURRENT_LIST_DIR}/tools/pack_assets.cpp")
target_link_libraries(pack_assets PRIVATE webview_asset_packer)

# quillory_page (ui/) is the real page, packed by the build.
cedar_add_test(NAME page_assets_tests
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/tests/page_assets_test.cpp"
  LIBS webview_asset_packer quillory_page)
