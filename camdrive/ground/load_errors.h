// Errors that end one step of Load (a malformed number or missing field in a
// configuration file, a file-system failure while testing a path). Load
// records them and goes on with its next step; they are reported to the user
// at the end of Load in the sound start-up log.
#pragma once

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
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
    bool subPlugin = false;  // a listed library, not a configuration file
};

struct LoadErrorState {
    std::vector<RecordedLoadError> errors;
};

extern LoadErrorState loadErrors;

// Records an error of a step that belongs to no line. Never throws: with no
// memory left the record is dropped.
void recordLoadFailure(const char* message, const std::filesystem::path& file) noexcept;

// Records a listed sub-plug-in that is not loaded or lacks entry points,
// under its own heading; `library` is its resolved path.
void recordSubPluginProblem(const std::string& message, const std::filesystem::path& library);

// Runs one step of Load. Whatever ends the step (a LoadError, running out of
// memory, any other standard exception) is recorded and ends that step only;
// `file` names what the step was reading for an error that does not say.
template <typename Step>
void runLoadStep(const std::filesystem::path& file, Step&& step) {
    try {
        step();
    } catch (const LoadError& error) {
        loadErrors.errors.push_back({error.what(), error.file, error.line});
    } catch (const std::bad_alloc&) {
        recordLoadFailure("out of memory", file);
    } catch (const std::exception& error) {
        recordLoadFailure(error.what(), file);
    }
}

template <typename Step>
void runLoadStep(Step&& step) {
    runLoadStep(std::filesystem::path(), std::forward<Step>(step));
}

// The report of the recorded errors, UTF-8 with CR LF line ends: per error
// its heading ("設定ファイルの読み込み失敗" for a configuration file,
// "サブプラグインの読み込み失敗" for a sub-plug-in), "エラー:<message>" and
// "ファイル名：<path>(<line>行目)" (a sub-plug-in's path alone).
std::string loadErrorReport();

// Appends the report to the file (created when missing). False when it cannot be written.
bool appendLoadErrorReport(const std::filesystem::path& file);
