// The exports of a hosting program that knows them: HostWithoutAudio and
// HostAudioHook are functions, and the hook's table is whole, or as a
// program built for another table, or a broken one, gives it.
#include <cstddef>
#include <cstdint>
#include <map>

#include "tests/audio/hook_host.h"
#include "audio_host_hook.h"

namespace {

// Where a member that a table does not hold would be read: called, it crashes.
template <typename Member>
Member garbage() {
    return reinterpret_cast<Member>(uintptr_t{0x10});
}

template <typename Table>
Table wholeTable() {
    Table table{};
    table.magic = platform::kHostAudioHookMagic;
    table.size = sizeof(Table);
    table.engineCreated = [](auto*) { ++enginesCreated; };
    table.engineRunning = [](auto*, int) {};
    table.engineReleasing = [](auto*) { ++enginesReleased; };
    table.voiceCreated = [](auto*, const char*) {};
    table.voiceDestroyed = [](auto*) {};
    table.bufferSubmitted = [](auto*) {};
    if constexpr (requires { table.masteringVoice; }) {
        table.masteringVoice = [](auto*, int) {};
    }
    return table;
}

// A table of a later program, with members this plug-in does not know.
struct LaterTable {
    HostAudioHookTable known;
    void (*later[4])();
};

int32_t withoutAudio = 0;
const void* table = nullptr;

}  // namespace

bool chooseExports(const std::string& name) {
    static HostAudioHookTable whole = wholeTable<HostAudioHookTable>();
    // An earlier program's table ends before engineReleasing.
    static HostAudioHookTable shorter = [] {
        auto cut = wholeTable<HostAudioHookTable>();
        cut.size = offsetof(HostAudioHookTable, engineReleasing);
        cut.engineReleasing = garbage<decltype(cut.engineReleasing)>();
        cut.voiceCreated = garbage<decltype(cut.voiceCreated)>();
        cut.voiceDestroyed = garbage<decltype(cut.voiceDestroyed)>();
        cut.bufferSubmitted = garbage<decltype(cut.bufferSubmitted)>();
        return cut;
    }();
    static HostAudioHookTable wrongMagic = [] {
        auto wrong = wholeTable<HostAudioHookTable>();
        wrong.magic = ~platform::kHostAudioHookMagic;
        return wrong;
    }();
    static LaterTable later = [] {
        LaterTable longer{wholeTable<HostAudioHookTable>(), {}};
        longer.known.size = sizeof(LaterTable);
        for (auto& member : longer.later) member = garbage<void (*)()>();
        return longer;
    }();
    const std::map<std::string, const void*> tables = {
        {"whole", &whole},
        {"without-audio", &whole},
        {"shorter", &shorter},
        {"wrong-magic", &wrongMagic},
        {"later", &later},
        {"nowhere", reinterpret_cast<const void*>(uintptr_t{0x40})},
    };
    const auto found = tables.find(name);
    if (found == tables.end()) {
        return false;
    }
    table = found->second;
    withoutAudio = name == "without-audio" ? 1 : 0;
    return true;
}

extern "C" HOST_EXPORT int32_t HostWithoutAudio() { return withoutAudio; }
extern "C" HOST_EXPORT const HostAudioHookTable* HostAudioHook() {
    return static_cast<const HostAudioHookTable*>(table);
}
