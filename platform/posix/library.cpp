/*
 * Wraps the dynamic loader for plug-in libraries: open, look up, close, and two queries on an open
 * handle. Both queries read the loader's link map, which ties a handle to the object it loaded, to
 * find its file or to tell whether it is the module holding this code.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>

platform::LibraryHandle platform::loadLibrary(const std::filesystem::path& file) {
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* platform::findSymbol(LibraryHandle library, const char* name) { return dlsym(library, name); }

bool platform::isOwnLibrary(LibraryHandle library) {
    link_map* theirs = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &theirs) != 0 || theirs == nullptr) {
        return false;
    }
    Dl_info info{};
    link_map* ours = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&platform::isOwnLibrary), &info, reinterpret_cast<void**>(&ours),
                RTLD_DL_LINKMAP) == 0) {
        return false;
    }
    // The loader keeps one link map per loaded object, so equal pointers mean the same object.
    return ours == theirs;
}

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
