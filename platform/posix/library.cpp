#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>

platform::LibraryHandle platform::loadLibrary(const std::filesystem::path& file) {
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* platform::findSymbol(LibraryHandle library, const char* name) { return dlsym(library, name); }

void platform::freeLibrary(LibraryHandle library) { dlclose(library); }

std::filesystem::path platform::libraryFilePath(LibraryHandle library) {
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return {};
    }
    std::error_code error;
    auto absolute = std::filesystem::absolute(map->l_name, error);
    return error ? std::filesystem::path(map->l_name) : absolute.lexically_normal();
}
