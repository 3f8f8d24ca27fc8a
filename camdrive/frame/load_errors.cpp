/*
 * Turns the errors gathered by runLoadStep into report text and appends it to a file, leaving the
 * list unchanged.
 */
#include "camdrive/frame/load_errors.h"

#include <fstream>

LoadErrorState loadErrors;

std::string loadErrorReport() {
    std::string report;
    for (const auto& error : loadErrors.errors) {
        auto path = error.file.u8string();
        report += "設定ファイルの読み込み失敗\r\n";
        report += "エラー:" + error.message + "\r\n";
        report += "ファイル名：" + std::string(path.begin(), path.end()) + "(" + std::to_string(error.line) +
                  "行目)\r\n";
    }
    return report;
}

bool appendLoadErrorReport(const std::filesystem::path& file) {
    // Binary mode keeps each "\r\n" as written; text mode on Windows would make it "\r\r\n".
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << loadErrorReport();
    return static_cast<bool>(out.flush());
}
