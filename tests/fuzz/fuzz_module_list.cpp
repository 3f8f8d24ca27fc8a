// The module list: the input is "detailmodulesx64.txt" in a folder that
// holds one loadable (fake) library, a FIFO and a sub-folder. Reading it
// may load libraries or end in a LoadError, and nothing else; Dispose
// unloads every library it loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/subplugin/sub_plugins.h"
#include "fuzz_support.h"
#include "platform/fake/fake_platform.h"

// The library's own Load, which the list must never load again.
extern "C" void Load() {}

namespace {

void fakeLoad() {}

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() / ("camdrive-fuzz-list-" + std::to_string(getpid()));
        std::filesystem::remove_all(made);
        std::filesystem::create_directories(made / "sub");
        std::ofstream(made / "a.so") << "library";
        mkfifo((made / "pipe.so").c_str(), 0600);
        std::filesystem::create_symlink("loop", made / "loop");
        return made;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakePlatform = {};
    fakePlatform.moduleFile = folder() / "camdrive.so";
    findModuleDirectory();
    FakeLibrary library{folder() / "a.so", {}};
    library.symbols["Load"] = reinterpret_cast<void*>(&fakeLoad);
    fakePlatform.libraries[ModuleDirectory / "a.so"] = library;
    FakeLibrary self{folder() / "self.so", {}};
    self.symbols["Load"] = reinterpret_cast<void*>(&Load);
    fakePlatform.libraries[ModuleDirectory / "camdrive.so"] = self;
    std::ofstream(folder() / kModuleListFile, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    subPluginHost = {};
    // The report of the last run's missing libraries goes, or it would grow
    // without end (and set off a leak search in every run).
    loadErrors = {};
    try {
        loadSubPlugins();
    } catch (const LoadError& error) {
        if (error.line < 1) std::abort();
    }
    for (const auto& plugin : subPluginHost.subPlugins) {
        if (plugin.load == &Load) std::abort();  // itself, loaded again
    }
    (void)checkSubPluginVersions();
    disposeSubPlugins();
    return 0;
}
