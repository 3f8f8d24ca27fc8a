// The module list, binding, Dispose and the version check, on the fake
// platform: libraries are fake, the list file and the paths it names are real.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "camdrive/cab/switches.h"
#include "camdrive/frame/lifecycle.h"
#include "camdrive/frame/load_errors.h"
#include "camdrive/frame/module_directory.h"
#include "camdrive/subplugin/sub_plugins.h"
#include "platform/fake/fake_platform.h"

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
        fakePlatform = {};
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
        fakePlatform = {};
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

    // Only existing paths are loaded; the blank line names the module
    // directory, which exists but is no library.
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load", "C Load", "D Load"}));
    EXPECT_EQ(fakePlatform.calls, (std::vector<std::string>{loadCall("a.so"), loadCall(""),
                                                            loadCall("sub/c.so"), "load " + d.string()}));
    ASSERT_EQ(subPluginHost.subPlugins.size(), 3u);
    EXPECT_EQ(subPluginHost.subPlugins[0].lastBrake, 0);
    EXPECT_EQ(subPluginHost.subPlugins[0].elapse, nullptr);  // not exported by the fake
    EXPECT_TRUE(loadErrors.errors.empty());
}

TEST_F(ModuleList, TextThatIsNotUtf8EndsTheList) {
    library<'A'>("a.so");
    library<'B'>("b.so");
    writeList("a.so\n\xC3\x28.so\nb.so\n");
    loadSubPlugins();
    EXPECT_EQ(calls, (std::vector<std::string>{"A Load"}));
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
    ASSERT_EQ(loadErrors.errors.size(), 1u);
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
