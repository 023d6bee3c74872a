// pack_assets <build output folder> <output .cpp file>
// Writes the page's build output as a compiled-in asset table (see asset_packer.h).
#include <cstdio>

#include "desktop/webview/tools/asset_packer.h"
#include "platform/files.h"

namespace {

cedar::Result<void> pack(const char* folder, const char* output) {
    cedar::webview::PackedPage page = TRY(cedar::webview::pack_folder(folder));
    return cedar::write_file_atomic(output, cedar::webview::table_source(page));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_assets <build output folder> <output .cpp file>\n");
        return 2;
    }
    cedar::Result<void> packed = pack(argv[1], argv[2]);
    if (!packed) {
        std::fprintf(stderr, "pack_assets: %s\n", packed.error().to_string().c_str());
        return 1;
    }
    return 0;
}
