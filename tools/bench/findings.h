// What the bench finds wrong in a train folder, in words for its author:
// each finding names the author's file, the line, the key or column, the
// text found and what to do. `check` prints them, and `run` prints the same
// before it runs.
//
// An error is what makes camdrive lose data (a file it cannot decode, a
// number it cannot read, which ends the reading of that file) or the
// bench's host model stop. A warning is what camdrive reads other than the
// author most likely meant: a unit after a number, a misspelt key that it
// ignores, a row with more fields than the table uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class Severity : uint8_t { error, warning };

struct Finding {
    Severity severity = Severity::error;
    std::string file;  // relative to the train folder, '/' between folders
    int line = 0;      // 1-based; 0 for the whole file
    std::string message;
    // The name leads where the run's copy of the train cannot follow it
    // (an absolute path, or too far above the train folder): camdrive in
    // the copy would read another file than in the train, so run refuses.
    bool outsideRunCopy = false;
};

// A file a configuration names by a path that leads out of the train
// folder (..\common\motor.wav): the run copies it to the same place
// relative to its copy of the train.
struct OutsideFile {
    std::filesystem::path source;    // the file as found
    std::filesystem::path relative;  // from the train folder, starting with ..
};

// How many folders above the train folder a name may lead: the run's copy
// of the train lies this deep inside OUT_FOLDER/run. A name may not climb
// higher on its way either (..\..\..\..\x\..\y), nor past the top of the
// drive, where Windows stops climbing and the copy would not.
inline constexpr int kMaxFoldersAbove = 3;

// The files of a train as the run needs them.
struct TrainFiles {
    // Named outside the train folder, for the run to copy.
    std::vector<OutsideFile> outside;
    // Every file camdrive or the host model reads, as found.
    std::vector<std::filesystem::path> read;
};

// Reads the train folder with camdrive's own readers (leaving their stores
// filled, for the checker's report) and examines every text file camdrive
// or the host model reads, cell by cell, and every file camdrive looks for.
// `files`, when given, gets the files the run needs to know of.
std::vector<Finding> examineTrain(const std::filesystem::path& train, TrainFiles* files = nullptr);

// What a library file is, read from its headers without loading it: empty
// when it is a library of this platform that exports the plug-in
// functions; otherwise what is wrong and what to do, and whether the
// library serves the simulator on Windows (a warning) or nothing (an error).
struct LibraryVerdict {
    std::string problem;
    bool windowsLibrary = false;
};
LibraryVerdict examineLibrary(const std::filesystem::path& library);

// "TRAIN/notch/notch.txt(3): message", with the train folder as the author gave it.
std::string findingText(const std::filesystem::path& train, const Finding& finding);

// The message for a TRAIN_FOLDER that is no folder, with what to give instead.
std::string noTrainFolder(const std::filesystem::path& train);

size_t countOf(const std::vector<Finding>& findings, Severity severity);

// Edit distance between two names, letters compared regardless of case, of
// at most the first 64 units of a: what the nearest known name is chosen by.
size_t nameDistance(std::u16string_view a, std::u16string_view b);

// "configuration errors: N" and each error, then "warnings: M" and each warning.
void printFindings(const std::filesystem::path& train, const std::vector<Finding>& findings);

}  // namespace bench
