/*
 * Builds the data and settings folders from environment variables, and finds the program's own
 * folder through /proc. Paths are only composed here; no folder is created.
 */
#include "platform/app_dirs.h"

#include "platform/env.h"

namespace cedar {
namespace {

Result<std::filesystem::path> xdg_base(const char* variable, const char* home_suffix) {
    // A relative value counts as unset: with XDG_DATA_HOME=data and HOME=/home/u, local_data_base
    // gives /home/u/.local/share.
    if (auto value = read_env_var_os(variable); value && !value->empty() && (*value)[0] == '/') {
        return std::filesystem::path(*value);
    }
    if (auto home = read_env_var_os("HOME"); home && !home->empty() && (*home)[0] == '/') {
        return std::filesystem::path(*home) / home_suffix;
    }
    return fail(std::string("could not resolve the folder: neither ") + variable +
                " nor HOME names an absolute path");
}

}  // namespace

Result<std::filesystem::path> local_data_base() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
Result<std::filesystem::path> roaming_data_base() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> local_app_dir() { return TRY(local_data_base()) / kAppIdentifier; }
Result<std::filesystem::path> roaming_app_dir() { return TRY(roaming_data_base()) / kAppIdentifier; }

Result<std::filesystem::path> program_dir() {
    std::error_code ec;
    // The kernel's link names the running executable whatever the working directory or argv[0].
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(Error(ec.message()).context("locate the running program"));
    return exe.parent_path();
}

}  // namespace cedar
