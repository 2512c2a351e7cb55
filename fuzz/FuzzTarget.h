// Shared by the fuzz targets: an input may complete or raise one of the errors
// the tool reports to the user; any other outcome aborts so the fuzzer sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace zkv::fuzz {

// Runs `body`; returns normally when it completes or raises a reportable error.
template <class Body> void expectReportableOutcome(Body&& body);

[[noreturn]] void unexpectedError(const char* what);
bool isReportable(const std::exception& error);

template <class Body> void expectReportableOutcome(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        if (!isReportable(error)) {
            unexpectedError(error.what());
        }
    } catch (...) {
        unexpectedError("not a std::exception");
    }
}

} // namespace zkv::fuzz
