// The whole analysis of any bytes, in memory: load, detect, extract, both
// statistics, and every report rendered into memory instead of files. The fuzz
// build runs it on one thread (ZKV_ONE_THREAD); the replay tests with threads.
#include "FuzzTarget.h"
#include "LogAnalyzer.h"
#include "Table.h"
#include "UsageTableRows.h"

#include <cstring>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zkv::fuzz::expectReportableOutcome([&] {
        auto bytes = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(bytes.get(), data, size);
        // As a log read from a file: its last line may be one still being written.
        zkv::LogText text = zkv::LogText::adopt(std::move(bytes), size);
        text.setMayEndUnfinished(true);
        const zkv::LogAnalyzer analyzer(std::move(text), "fuzz.log", "fuzz-out");
        std::ostringstream out;
        analyzer.writeSummary(out);
        zkv::writeTable(out, zkv::UsageOverTimeRows(analyzer), ",");
        if (analyzer.format() == zkv::LogFormat::ReportLog) {
            zkv::writeTable(out, zkv::UsageDurationRows(analyzer), ",");
            analyzer.writeTotalDuration(out);
        }
    });
    return 0;
}
