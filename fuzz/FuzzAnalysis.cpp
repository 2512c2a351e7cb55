// The whole analysis of any bytes, in memory: load (gzip data decompressed),
// detect, extract, both statistics, and every report rendered into memory
// instead of files. The fuzz
// build runs it on one thread (ZKV_ONE_THREAD); the replay tests with threads.
#include "FuzzTarget.h"
#include "GzipLog.h"
#include "LogAnalyzer.h"
#include "Summary.h"
#include "Table.h"
#include "TotalDuration.h"
#include "UsageTableRows.h"

#include <cstring>
#include <memory>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zkv::fuzz::expectReportableOutcome([&] {
        // As a log read from a file: gzip data is the log it holds, and the
        // last line may be one still being written.
        const std::string_view file(reinterpret_cast<const char*>(data), size);
        zkv::LogText text;
        if (zkv::isGzip(file)) {
            text = zkv::inflateLog(file, "fuzz.log");
        } else {
            auto bytes = std::make_unique_for_overwrite<char[]>(size);
            std::memcpy(bytes.get(), data, size);
            text = zkv::LogText::adopt(std::move(bytes), size);
        }
        text.setMayEndUnfinished(true);
        const zkv::LogAnalyzer analyzer(std::move(text), "fuzz.log", "fuzz-out");
        std::ostringstream out;
        zkv::writeSummary(out, analyzer.events(), analyzer.inputPaths());
        zkv::writeTable(out, zkv::UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()),
                        ",");
        if (analyzer.format() == zkv::LogFormat::ReportLog) {
            zkv::writeTable(
                out,
                zkv::UsageDurationRows(analyzer.events(), analyzer.checkoutPeriods().durations),
                ",");
            zkv::writeTotalDuration(out, analyzer.events(), analyzer.checkoutPeriods().totals);
        }
    });
    return 0;
}
