// What the process has mapped at an address, as /proc/self/maps tells it: for
// the tests that check where storage really is (memory, a file, which file).
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace zkv::test {

// The line of /proc/self/maps whose range holds `at` (its last field the file
// mapped there, if any); empty where nothing is mapped.
inline std::string mappingOf(const void* at) {
    std::ifstream maps("/proc/self/maps");
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 && address >= begin &&
            address < end) {
            return line;
        }
    }
    return {};
}

} // namespace zkv::test
