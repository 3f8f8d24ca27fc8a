// The report page's files, built into the bench (cmake/embed_files.cmake
// generates their definitions from tools/bench/web and the installed uPlot).
#pragma once

#include <string_view>

namespace bench::web {

extern const std::string_view reportHtml;  // the page, with @FIELDS@ to fill
extern const std::string_view reportCss;
extern const std::string_view reportJs;
extern const std::string_view uplotJs;
extern const std::string_view uplotCss;

}  // namespace bench::web
