// The rest of the bench's seam on Linux: output and names are UTF-8 already,
// a name is found as camdrive finds it, Shift-JIS is recognised by iconv.
#include <iconv.h>

#include <cerrno>

#include "tools/bench/system.h"

namespace bench {

void prepareOutput() {}

std::filesystem::path systemPath(const std::filesystem::path& path) { return path; }

platform::FoundFile findAsWindowsDoes(const std::filesystem::path& named) { return platform::findFile(named); }

bool decodesAsShiftJis(const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::string input = bytes;
    char* in = input.data();
    size_t inLeft = input.size();
    std::string output(4096, '\0');
    bool valid = true;
    while (inLeft > 0) {
        char* out = output.data();
        size_t outLeft = output.size();
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
            valid = false;
            break;
        }
    }
    iconv_close(converter);
    return valid;
}

}  // namespace bench
