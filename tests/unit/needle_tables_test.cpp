/*
 * Checks two small readers: readNeedleTable, which turns rows of a CSV file into the points of a
 * CurveTable, and readPanelModifyMarker, which sets panelState.panelModifyMode by whether
 * PanelModify.txt exists beside the module file. The table cases need no folder, while the marker
 * cases point the fake platform at a temporary one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "camdrive/config/needle_tables.h"
#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/panel_state.h"
#include "config_test_support.h"
#include "platform/fake/fake_platform.h"

namespace {

using configtest::expectLoadError;
using configtest::Points;
using configtest::points;
using configtest::text;

TEST(NeedleTable, Rows) {
    struct Case {
        std::string_view file;
        Points expected;
        const char* message;  // a load error at `line`, after which `expected` stays
        int line;
    };
    // A blank second field skips the row, but a missing one is an error: "60, ," passes and "60,"
    // does not. Points are sorted by their first number, and equal ones keep the file's order, as
    // (10, 1) and (10, 5) do. 1e39 is beyond the range of a float.
    const Case cases[] = {
        {"kPa,value\n0,0\n60, ,\n; a comment\n120,48\n", {{0, 0}, {120, 48}}, nullptr, 0},
        {"h\n20,2\n10,1\n10,5\n0,0\n", {{0, 0}, {10, 1}, {10, 5}, {20, 2}}, nullptr, 0},
        {"h\nx, ,\n", {}, nullptr, 0},  // field 0 is converted only with a y
        {"0,0\n", {}, nullptr, 0},      // the header, never a row
        {"h\n0,0\n60,\n", {{0, 0}}, "invalid vector subscript", 3},
        {"h\n0,0\n60\n", {{0, 0}}, "invalid vector subscript", 3},
        {"h\n0,0\n   \n", {{0, 0}}, "invalid vector subscript", 3},
        {"h\n10,1\n0,0\n1e39,3\n", {{0, 0}, {10, 1}}, "stof argument out of range", 4},
        {"h\n5,s\n", {}, "invalid stof argument", 2},
        {"h\ns,5\n", {}, "invalid stof argument", 2},
    };
    for (const auto& c : cases) {
        TextFile file = text(c.file);
        // The table starts with a point of its own, so the comparison also shows that old points
        // are dropped, even when the read fails.
        CurveTable table = configtest::curve({{1, 1}});
        if (c.message != nullptr) {
            expectLoadError([&] { readNeedleTable(file, table); }, c.message, "test.txt", c.line);
        } else {
            readNeedleTable(file, table);
        }
        // After an error the points read so far are still put in order: 10 comes before 0 in the
        // file but after it here.
        EXPECT_EQ(points(table), c.expected) << c.file;
    }
}

TEST(NeedleTable, AMissingFileLeavesTheTableEmpty) {
    // The old point must go even though there is no file to read; the lookup then returns its
    // argument.
    CurveTable table = configtest::curve({{1, 1}});
    readNeedleTable("/no/such/NeedleTable/Speed.csv", table);
    EXPECT_TRUE(table.points.empty());
    EXPECT_EQ(table.lookup(61.5f), 61.5f);
}

// The module file has to be set before findModuleDirectory runs, since that call works out the
// folder from it. TearDown repeats the pair with the fake platform reset, so the temporary folder
// is not left as the module directory. The mode starts at 1 to make a reset to 0 visible.
class PanelModifyMarker : public configtest::TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        fakePlatform.moduleFile = folder / "camdrive.so";
        findModuleDirectory();
        panelState.panelModifyMode = 1;
    }
    void TearDown() override {
        resetFakePlatform();
        findModuleDirectory();
        panelState = {};
        TempFolder::TearDown();
    }
};

TEST_F(PanelModifyMarker, AnythingOfThatNameSetsTheMode) {
    readPanelModifyMarker();
    EXPECT_EQ(panelState.panelModifyMode, 0);

    write("PanelModify.txt", "");
    readPanelModifyMarker();
    EXPECT_EQ(panelState.panelModifyMode, 1);

    // The file has to go first, because a directory cannot be created under a name already in use.
    std::filesystem::remove(folder / "PanelModify.txt");
    std::filesystem::create_directory(folder / "PanelModify.txt");
    // Back to 0, so that the 1 below can only come from the directory.
    panelState.panelModifyMode = 0;
    readPanelModifyMarker();
    EXPECT_EQ(panelState.panelModifyMode, 1);
}

TEST_F(PanelModifyMarker, AFailedTestIsALoadErrorNamingExists) {
    // A relative target is resolved from the link's own folder, so the link names itself and the
    // existence test fails instead of answering no.
    std::filesystem::create_symlink("PanelModify.txt", folder / "PanelModify.txt");  // a loop
    try {
        readPanelModifyMarker();
        ADD_FAILURE() << "no load error";
    } catch (const LoadError& error) {
        EXPECT_EQ(std::string(error.what()), "exists: " + std::generic_category().message(ELOOP));
        EXPECT_EQ(configtest::pathUtf8(error.file), configtest::pathUtf8(folder / "PanelModify.txt"));
        EXPECT_EQ(error.line, 0);
    }
    // SetUp left the mode at 1, so it is cleared even when the call ends in an exception.
    EXPECT_EQ(panelState.panelModifyMode, 0);
}

}  // namespace
