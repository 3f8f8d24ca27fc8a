/*
 * Gathers the errors of Load in one shared list and formats them in the order they were recorded.
 * Formatting does not clear the list, so appending twice writes the same entries twice.
 */
#include "camdrive/ground/load_errors.h"

#include <fstream>

LoadErrorState loadErrors;

void recordLoadFailure(const char* message, const std::filesystem::path& file) noexcept {
    try {
        loadErrors.errors.push_back({message, file, 0});
    } catch (...) {
    }
}

void recordSubPluginProblem(const std::string& message, const std::filesystem::path& library) {
    loadErrors.errors.push_back({message, library, 0, true});
}

std::string loadErrorReport() {
    std::string report;
    for (const auto& error : loadErrors.errors) {
        auto path = error.file.u8string();
        report += error.subPlugin ? "サブプラグインの読み込み失敗\r\n" : "設定ファイルの読み込み失敗\r\n";
        report += "エラー:" + error.message + "\r\n";
        report += "ファイル名：" + std::string(path.begin(), path.end());
        if (error.subPlugin) {
            report += "\r\n";  // the list's line is in the message
        } else {
            report += '(';
            report += std::to_string(error.line);
            report += "行目)\r\n";
        }
    }
    return report;
}

bool appendLoadErrorReport(const std::filesystem::path& file) {
    // Binary mode keeps Windows from expanding the report's CR LF to CR CR LF.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << loadErrorReport();
    // Flushing first brings a failed buffered write into the returned state.
    return static_cast<bool>(out.flush());
}
