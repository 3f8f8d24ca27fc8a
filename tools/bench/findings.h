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
#include <vector>

namespace bench {

enum class Severity : uint8_t { error, warning };

struct Finding {
    Severity severity = Severity::error;
    std::string file;  // relative to the train folder, '/' between folders
    int line = 0;      // 1-based; 0 for the whole file
    std::string message;
};

// Reads the train folder with camdrive's own readers (leaving their stores
// filled, for the checker's report) and examines every text file camdrive
// or the host model reads, cell by cell.
std::vector<Finding> examineTrain(const std::filesystem::path& train);

// "TRAIN/notch/notch.txt(3): message", with the train folder as the author gave it.
std::string findingText(const std::filesystem::path& train, const Finding& finding);

size_t countOf(const std::vector<Finding>& findings, Severity severity);

// "configuration errors: N" and each error, then "warnings: M" and each warning.
void printFindings(const std::filesystem::path& train, const std::vector<Finding>& findings);

}  // namespace bench
