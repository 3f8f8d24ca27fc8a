/*
 * Fills calibration curves from x, y text files and sets the panel adjustment mode from the
 * presence of a marker file. The path overload opens the file and hands it to the TextFile
 * overload, which does the parsing. Row errors leave as exceptions, for the surrounding
 * runLoadStep to record.
 */
#include "camdrive/config/needle_tables.h"

#include <system_error>

#include "camdrive/ground/module_directory.h"
#include "camdrive/ground/panel_state.h"
#include "platform/file_names.h"

NeedleTables needleTables;

void readPanelModifyMarker() {
    panelState.panelModifyMode = 0;
    auto path = dataFilePath("PanelModify.txt");
    std::error_code error;
    // The error_code overload reports failures without throwing filesystem_error, which
    // runLoadStep does not catch; a missing file gives false with no error set.
    bool found = std::filesystem::exists(platform::findFile(path).path, error);
    if (error) {
        // The system's own text may be in a local code page; report the
        // portable description when there is one.
        auto condition = error.default_error_condition();
        std::string reason = condition.category() == std::generic_category()
                                 ? condition.message()
                                 : "system error " + std::to_string(error.value());
        failLoad(path, 0, "exists: " + reason);
    }
    if (found) {
        panelState.panelModifyMode = 1;
    }
}

void readNeedleTable(TextFile& file, CurveTable& table) {
    table.clear();
    std::u16string line;
    if (!readLine(file, line)) {
        return;
    }
    try {
        while (readLine(file, line)) {
            auto text = stripComment(line);
            if (text.empty()) {
                continue;
            }
            Fields fields = splitFields(text);
            // y is tested before x is parsed, so a row such as "abc," is skipped without an error.
            if (requireField(fields, 1, file).empty()) {
                continue;
            }
            float x = requireFloat(fields[0], file);
            table.append(x, requireFloat(fields[1], file));
        }
    } catch (...) {
        // The rows before the error stay, in lookup order.
        if (!table.points.empty()) {
            table.finish();
        }
        throw;
    }
    if (!table.points.empty()) {
        table.finish();
    }
}

void readNeedleTable(const std::filesystem::path& path, CurveTable& table) {
    TextFile file = openText(path, TextDecoding::utf8);
    readNeedleTable(file, table);
}
