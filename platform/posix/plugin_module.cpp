#include "platform/module.h"

#include <dlfcn.h>

namespace {

// dladdr names the file this function was loaded from. dlopen may have been
// given a relative name; it is made absolute against the directory current
// at attach time, which is the one the loader resolved it against.
std::filesystem::path resolveOwnFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&resolveOwnFile), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::error_code error;
    auto absolute = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::filesystem::path(info.dli_fname) : absolute.lexically_normal();
}

const std::filesystem::path& ownFile() {
    static const std::filesystem::path file = resolveOwnFile();
    return file;
}

__attribute__((constructor)) void attach() {
    ownFile();
    onModuleAttach();
}

}  // namespace

std::filesystem::path platform::moduleFilePath() { return ownFile(); }
