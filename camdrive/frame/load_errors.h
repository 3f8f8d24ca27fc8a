// Errors that end one step of Load (a malformed number or missing field in a
// configuration file, a file-system failure while testing a path). Load
// records them and goes on with its next step; they are reported to the user
// at the end of Load in the sound start-up log.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// Thrown by a reader at the offending line; caught by the Load step that ran it.
struct LoadError : std::runtime_error {
    LoadError(const std::string& message, std::filesystem::path errorFile, int errorLine)
        : std::runtime_error(message), file(std::move(errorFile)), line(errorLine) {}
    std::filesystem::path file;
    int line;  // 1-based; 0 when the error belongs to no line
};

struct RecordedLoadError {
    std::string message;
    std::filesystem::path file;
    int line = 0;
};

struct LoadErrorState {
    std::vector<RecordedLoadError> errors;
};

extern LoadErrorState loadErrors;

// Runs one step of Load; a LoadError it throws is recorded and ends only that step.
template <typename Step>
void runLoadStep(Step&& step) {
    try {
        step();
    } catch (const LoadError& error) {
        loadErrors.errors.push_back({error.what(), error.file, error.line});
    }
}

// The report of the recorded errors, UTF-8 with CR LF line ends: per error
// "設定ファイルの読み込み失敗", "エラー:<message>" and "ファイル名：<path>(<line>行目)".
std::string loadErrorReport();

// Appends the report to the file (created when missing). False when it cannot be written.
bool appendLoadErrorReport(const std::filesystem::path& file);
