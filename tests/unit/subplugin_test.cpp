// The module list, binding, Dispose and the version check, on the fake
// platform: libraries are fake, the list file and the paths it names are real.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "camdrive/cab/switches.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/ground/load_errors.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/subplugin/sub_plugins.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/camdrive_state.h"

namespace {

std::vector<std::string> calls;

// A fake plug-in named by one letter; 'V' reports an older interface version.
template <char Id>
struct FakePlugin {
    static std::string name() { return std::string(1, Id); }
    static void load() { calls.push_back(name() + " Load"); }
    static void dispose() { calls.push_back(name() + " Dispose"); }
    static int32_t version() {
        calls.push_back(name() + " GetPluginVersion");
        return Id == 'V' ? 0x00010000 : kPluginInterfaceVersion;
    }
};

template <typename Fn>
void* address(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

class ModuleList : public testing::Test {
protected:
    void SetUp() override {
        resetFakePlatform();
        subPluginHost = {};
        loadErrors = {};
        calls.clear();
        dir = std::filesystem::temp_directory_path() /
              ("camdrive-list-" + std::to_string(getpid()) + "-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        fakePlatform.moduleFile = dir / "camdrive.so";
        findModuleDirectory();
    }
    void TearDown() override {
        disposeSubPlugins();
        std::filesystem::remove_all(dir);
        resetFakePlatform();
    }

    // A library file that exists, and that the fake loader loads.
    template <char Id>
    std::filesystem::path library(const std::filesystem::path& relative, bool withVersion = true) {
        auto file = dir / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "library";
        FakeLibrary fake{file, {}};
        fake.symbols["Load"] = address(&FakePlugin<Id>::load);
        fake.symbols["Dispose"] = address(&FakePlugin<Id>::dispose);
        if (withVersion) {
            fake.symbols["GetPluginVersion"] = address(&FakePlugin<Id>::version);
        }
        fakePlatform.libraries[ModuleDirectory / relative] = fake;
        return file;
    }

    void writeList(const std::string& bytes) { std::ofstream(dir / kModuleListFile, std::ios::binary) << bytes; }

    std::string loadCall(const std::string& relative) const {
        return "load " + (ModuleDirectory / relative).string();
    }

    std::filesystem::path dir;
};

TEST_F(ModuleList, WholeLinesInOrderWithEachLoadBeforeTheNextLibrary) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    library<'C'>("sub/c.so");
    const auto d = library<'D'>("d.so");
    // CR LF and LF lines; " b.so" is not trimmed and so names nothing; a
    // backslash separates folders; an absolute path; no line feed at the end.
    writeList("a.so\r\n b.so\n\r\nsub\\c.so\nmissing.so\n" + d.string());
    loadSubPlugins();

    // Only existing paths are loaded; the blank line names no library.
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load", "C Load", "D Load"}));
    EXPECT_EQ(fakePlatform.calls,
              (std::vector<std::string>{loadCall("a.so"), loadCall("sub/c.so"), "load " + d.string()}));
    ASSERT_EQ(subPluginHost.subPlugins.size(), 3u);
    EXPECT_EQ(subPluginHost.subPlugins[0].lastBrake, 0);
    EXPECT_EQ(subPluginHost.subPlugins[0].elapse, nullptr);  // not exported by the fake
}

// A listed name is looked up as the platform finds it: Windows finds
// SUB\A.SO for sub/a.so, and so must every build.
TEST_F(ModuleList, LoadsTheLibraryThePlatformFindsForAName) {
    library<'A'>("sub/a.so");
    fakePlatform.foundFiles[ModuleDirectory / "SUB/A.SO"] = ModuleDirectory / "sub/a.so";
    writeList("SUB\\A.SO\n");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load"}));
    EXPECT_EQ(fakePlatform.calls, (std::vector<std::string>{loadCall("sub/a.so")}));
}

// A sub-plug-in that does not run is reported where the user reads the
// configuration errors, with its path: a protection system that silently
// stays away is the worst case.
TEST_F(ModuleList, EveryListedLibraryThatIsMissingUnloadableOrPartialIsReported) {
    library<'A'>("a.so");
    // One with all sixteen exports is not reported.
    auto full = dir / "full.so";
    std::ofstream(full) << "library";
    FakeLibrary fake{full, {}};
    for (const char* name : hostapi::kExportNames) {
        fake.symbols[name] = address(&FakePlugin<'F'>::dispose);
    }
    fakePlatform.libraries[ModuleDirectory / "full.so"] = fake;
    std::ofstream(dir / "not_a_library.so") << "text";  // the fake loader refuses it
    ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);
    writeList("a.so\nmissing.so\n\nnot_a_library.so\nfifo.so\nfull.so\n");

    loadSubPlugins();

    EXPECT_EQ(subPluginHost.subPlugins.size(), 2u);
    struct Expected {
        std::string message;
        std::filesystem::path file;
    };
    const Expected expected[] = {
        {"lacks DoorClose, DoorOpen, Elapse, HornBlow, Initialize, KeyDown, KeyUp, SetBeaconData, SetBrake, "
         "SetPower, SetReverser, SetSignal, SetVehicleSpec (detailmodulesx64.txt line 1)",
         ModuleDirectory / "a.so"},
        {"not found (detailmodulesx64.txt line 2)", ModuleDirectory / "missing.so"},
        {"cannot be loaded (detailmodulesx64.txt line 4)", ModuleDirectory / "not_a_library.so"},
        {"not a library file (detailmodulesx64.txt line 5)", ModuleDirectory / "fifo.so"},
    };
    ASSERT_EQ(loadErrors.errors.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(loadErrors.errors[i].message, expected[i].message) << i;
        EXPECT_EQ(loadErrors.errors[i].file, expected[i].file) << i;
        EXPECT_TRUE(loadErrors.errors[i].subPlugin) << i;
    }
    // The pipe was never opened: opening it would have waited for a writer.
    EXPECT_EQ(std::count(fakePlatform.calls.begin(), fakePlatform.calls.end(), loadCall("fifo.so")), 0);
}

TEST_F(ModuleList, AByteOrderMarkIsNoPartOfTheFirstPath) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    writeList("\xEF\xBB\xBF" "a.so\r\nb.so\r\n");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load", "B Load"}));
}

// The module itself, by identity: here, the fake library whose file is the
// plug-in's own.
TEST_F(ModuleList, ThisVeryModuleIsPassedOverWhateverNameListsIt) {
    library<'A'>("a.so");
    FakeLibrary self{fakePlatform.moduleFile, {}};
    self.symbols["Load"] = address(&FakePlugin<'S'>::load);
    std::ofstream(dir / "self-link.so") << "library";
    fakePlatform.libraries[ModuleDirectory / "self-link.so"] = self;
    writeList("self-link.so\na.so\n");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load"}));
    ASSERT_EQ(subPluginHost.subPlugins.size(), 1u);
    EXPECT_EQ(fakePlatform.calls[1], "free " + fakePlatform.moduleFile.string());
}

TEST_F(ModuleList, TextThatIsNotUtf8EndsTheListAfterTheDecodedPartOfItsLine) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    library<'C'>("c.so");
    writeList("a.so\nb.so\xC3\x28.so\nc.so\n");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load", "B Load"}));
}

TEST_F(ModuleList, AFifoOrDeviceIsNeverHandedToTheLoader) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    ASSERT_EQ(mkfifo((dir / "pipe.so").c_str(), 0600), 0);
    fakePlatform.libraries[ModuleDirectory / "pipe.so"] = FakeLibrary{dir / "pipe.so", {}};
    writeList("a.so\npipe.so\n/dev/null\nb.so");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load", "B Load"}));
    EXPECT_EQ(fakePlatform.calls, (std::vector<std::string>{loadCall("a.so"), loadCall("b.so")}));
}

TEST_F(ModuleList, NoListFileLoadsNothing) {
    library<'A'>("a.so");
    loadSubPlugins();
    EXPECT_TRUE(subPluginHost.subPlugins.empty());
    EXPECT_TRUE(fakePlatform.calls.empty());
}

TEST_F(ModuleList, AFailedPathTestEndsTheListAsALoadErrorAndLoadGoesOn) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    std::filesystem::create_directory_symlink(dir / "loop", dir / "loop");  // a link to itself
    writeList("a.so\nloop/x.so\nb.so\n");
    keySwitches = {};
    keySwitches.key5Switch = true;

    loadPlugin();  // must not throw

    EXPECT_EQ(calls, (std::vector<std::string>{"A Load"}));
    ASSERT_EQ(loadErrors.errors.size(), 2u);  // after A's missing exports
    loadErrors.errors.erase(loadErrors.errors.begin());
    EXPECT_EQ(loadErrors.errors[0].file, dir / kModuleListFile);
    EXPECT_EQ(loadErrors.errors[0].line, 2);
    EXPECT_FALSE(loadErrors.errors[0].message.empty());
    EXPECT_FALSE(keySwitches.key5Switch);  // the later steps of Load ran
    keySwitches = {};
}

TEST_F(ModuleList, DisposeGoesInListOrderAndTheSameLibraryTwiceIsDrivenTwice) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    writeList("a.so\nb.so\na.so\n");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load", "B Load", "A Load"}));
    calls.clear();
    fakePlatform.calls.clear();

    disposeSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Dispose", "B Dispose", "A Dispose"}));
    const auto a = (dir / "a.so").string();
    const auto b = (dir / "b.so").string();
    EXPECT_EQ(fakePlatform.calls, (std::vector<std::string>{"free " + a, "free " + b, "free " + a}));
    EXPECT_TRUE(subPluginHost.subPlugins.empty());
}

TEST_F(ModuleList, VersionCheckStopsAtTheFirstOtherVersionAndNamesItsLibrary) {
    library<'A'>("a.so");
    library<'N'>("n.so", false);
    const auto v = library<'V'>("v.so");
    library<'B'>("b.so");
    writeList("a.so\nn.so\nv.so\nb.so\n");
    loadSubPlugins();
    calls.clear();

    // Not V's own number: the host might know that version.
    EXPECT_EQ(checkSubPluginVersions(), kVersionRefused);
    EXPECT_NE(kVersionRefused, 0x00010000);
    EXPECT_NE(kVersionRefused, kPluginInterfaceVersion);
    EXPECT_EQ(calls, (std::vector<std::string>{"A GetPluginVersion", "V GetPluginVersion"}));
    auto path = v.u8string();
    EXPECT_EQ(fakePlatform.debugMessages,
              (std::vector<std::string>{std::string(path.begin(), path.end()) + "のバージョンが不正です。"}));
}

TEST_F(ModuleList, AVersionCheckEndedByASubPluginsExceptionRefusesAtTheBoundary) {
    auto file = dir / "t.so";
    std::ofstream(file) << "library";
    FakeLibrary fake{file, {}};
    fake.symbols["GetPluginVersion"] = address(+[]() -> int32_t { throw std::runtime_error("broken"); });
    fakePlatform.libraries[ModuleDirectory / "t.so"] = fake;
    writeList("t.so\n");
    loadSubPlugins();
    EXPECT_EQ(GetPluginVersion(), kVersionRefused);
}

TEST_F(ModuleList, AllOfOurVersionGiveOurVersion) {
    library<'A'>("a.so");
    writeList("a.so\n");
    loadSubPlugins();
    EXPECT_EQ(checkSubPluginVersions(), kPluginInterfaceVersion);
    EXPECT_TRUE(fakePlatform.debugMessages.empty());
}

// A sub-plug-in that calls back into camdrive, as a copy of camdrive that
// lists this one does: the nested calls return at once instead of recursing
// until the stack runs out.
int reentries = 0;
void loadAgain() {
    ++reentries;
    Load();
}
HandleCommand elapseAgain(VehicleState state, int32_t* panel, int32_t* sound) {
    ++reentries;
    return Elapse(state, panel, sound);
}
void keyDownAgain(int32_t key) {
    ++reentries;
    KeyDown(key);
}
int32_t versionAgain() {
    ++reentries;
    return GetPluginVersion();
}

TEST_F(ModuleList, CallsThatComeBackIntoThisLibraryReturnAtOnce) {
    auto file = dir / "loop.so";
    std::ofstream(file) << "library";
    FakeLibrary fake{file, {}};
    fake.symbols["Load"] = address(&loadAgain);
    fake.symbols["Elapse"] = address(&elapseAgain);
    fake.symbols["KeyDown"] = address(&keyDownAgain);
    fake.symbols["GetPluginVersion"] = address(&versionAgain);
    fakePlatform.libraries[ModuleDirectory / "loop.so"] = fake;
    writeList("loop.so\n");
    reentries = 0;

    Load();
    EXPECT_EQ(reentries, 1);
    ASSERT_EQ(subPluginHost.subPlugins.size(), 1u);
    int32_t panel[256] = {};
    int32_t sound[256] = {};
    Elapse(VehicleState{}, panel, sound);
    EXPECT_EQ(reentries, 2);
    KeyDown(3);
    EXPECT_EQ(reentries, 3);
    // The nested check answers our own version, so the library is not refused.
    EXPECT_EQ(GetPluginVersion(), kPluginInterfaceVersion);
    EXPECT_EQ(reentries, 4);
    // Entry points still work after the nested calls.
    Elapse(VehicleState{}, panel, sound);
    EXPECT_EQ(reentries, 5);
    Dispose();
    resetCamdriveState();
}

bool validUtf8Start(const std::string& text) {
    return text.empty() || (static_cast<unsigned char>(text[0]) & 0xC0) != 0x80;
}

TEST(VersionErrorMessage, FitsIn260BytesKeepingTheFileNameAndTheWholeText) {
    const std::string suffix = "のバージョンが不正です。";
    struct Case {
        std::string folder;  // UTF-8
        bool cut;
    };
    const std::string longest(259 - suffix.size() - 9, 'x');  // with "/plug.so" and "/" fits exactly
    std::string kanji;
    for (int i = 0; i < 100; ++i) kanji += "運";
    const Case cases[] = {
        {"/train", false},
        {"/" + longest, false},
        {"/" + longest + "y", true},
        {"/" + kanji, true},
        {"/a" + kanji, true},
        {"/ab" + kanji, true},
    };
    for (const auto& c : cases) {
        const std::string path = c.folder + "/plug.so";
        const std::string message =
            versionErrorMessage(std::filesystem::path(std::u8string(path.begin(), path.end())));
        EXPECT_LE(message.size(), 259u) << path;
        ASSERT_GE(message.size(), suffix.size() + 8);
        EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
        EXPECT_EQ(message.substr(message.size() - suffix.size() - 8, 8), "/plug.so");
        if (c.cut) {
            ASSERT_EQ(message.substr(0, 3), "...");
            EXPECT_TRUE(validUtf8Start(message.substr(3))) << path;
            EXPECT_GE(message.size(), 259u - 3) << path;  // cut no more than a character's worth
        } else {
            EXPECT_EQ(message, path + suffix);
        }
    }
}

}  // namespace
