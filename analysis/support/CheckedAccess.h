// Bounds-checked reads by position. A miss raises std::out_of_range with the
// family's own texts, whatever the standard library would have said.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace zkv {

[[noreturn]] void throwSubscriptError();
[[noreturn]] void throwStringPositionError();

template <class Container> decltype(auto) at(Container& container, std::size_t index) {
    if (index >= container.size()) {
        throwSubscriptError();
    }
    return container[index];
}

// The text without its first byte; an empty text has no first byte.
inline std::string_view withoutFirstByte(std::string_view text) {
    if (text.empty()) {
        throwStringPositionError();
    }
    return text.substr(1);
}

} // namespace zkv
