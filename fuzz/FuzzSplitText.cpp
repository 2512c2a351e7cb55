// splitText on any bytes: the first byte picks the separator. Every token must
// be a piece of the text, and splitting never fails.
#include "FuzzTarget.h"
#include "TextOps.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr char separators[] = {' ', '/', ':', '@'};
    const char separator = separators[data[0] % sizeof separators];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    zkv::Tokens tokens;
    zkv::splitText(separator, text, tokens);
    for (const std::string_view token : tokens) {
        const bool inside =
            token.data() >= text.data() && token.data() + token.size() <= text.data() + text.size();
        if (!token.empty() && !inside) {
            std::abort();
        }
        if (token.find(separator) != std::string_view::npos && text.find('"') == text.npos) {
            std::abort(); // without quotes no token holds its separator
        }
    }
    return 0;
}
