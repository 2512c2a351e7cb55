// The whole analysis of any bytes, in memory: load, detect, extract, both
// statistics, and every report rendered into memory instead of files.
#include "FuzzTarget.h"
#include "LogAnalyzer.h"
#include "Table.h"
#include "UsageTableRows.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zkv::fuzz::expectReportableOutcome([&] {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(std::move(bytes)), "fuzz.log",
                                        "fuzz-out");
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
