// eventTime on any date and time texts (split at the first NUL byte).
#include "EventTime.h"
#include "FuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string_view date = input.substr(0, cut);
    const std::string_view time = cut == input.npos ? std::string_view() : input.substr(cut + 1);
    zkv::fuzz::expectReportableOutcome([&] { (void)zkv::eventTime(date, time); });
    return 0;
}
