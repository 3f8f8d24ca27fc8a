#include "camdrive/ground/module_directory.h"

#include <string>

#include "camdrive/ground/text_reading.h"
#include "platform/module.h"

// Constructed ahead of every ordinary static initialiser, so the attach notice
// never finds it unconstructed, whatever the order the objects were linked in.
[[gnu::init_priority(101)]] std::filesystem::path ModuleDirectory;

void findModuleDirectory() {
    using Char = std::filesystem::path::value_type;
    static constexpr Char separators[] = {Char('\\'), Char('/'), Char(0)};
    auto file = platform::moduleFilePath().native();
    auto last = file.find_last_of(separators);
    ModuleDirectory = last == decltype(file)::npos ? decltype(file)() : file.substr(0, last + 1);
}

std::filesystem::path dataFilePath(std::string_view name) { return joinPathUtf8(ModuleDirectory, name); }

void onModuleAttach() { findModuleDirectory(); }
