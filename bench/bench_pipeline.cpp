// bench_pipeline: the stages of one job on a generated log held in memory,
// in lines and bytes per second. --log-mb=N sets the log size (default 50);
// every other option is Google Benchmark's own.
#include "LogAnalyzer.h"
#include "LogGenerator.h"
#include "Summary.h"
#include "Table.h"
#include "TextOps.h"
#include "TotalDuration.h"
#include "UsageTableRows.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

using zkv::bench::GeneratedFormat;

// One generated log kept for the whole run. main holds each in a unique_ptr, so the address that
// std::cref hands to the registered benchmarks stays fixed while the vector of logs grows.
struct BenchLog {
    std::string name;
    std::string bytes;
    std::size_t lineCount = 0;
    std::string path; // the same bytes on disk, for readLines
};

// Google Benchmark divides these totals by the measured time to report rates. Items are the log's
// lines; bytes are whatever the caller passes. For example, 40 iterations over a 50 MB log count
// 2000 MB in all.
void setRates(benchmark::State& state, const BenchLog& log, std::size_t bytes) {
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(log.lineCount));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void loadFromBytes(benchmark::State& state, const BenchLog& log) {
    for (auto _ : state) {
        // fromBytes is given the string by move, which uses it up, so every iteration needs a
        // fresh copy. Making that copy is kept out of the timing.
        state.PauseTiming();
        std::string copy = log.bytes;
        state.ResumeTiming();
        zkv::LogText text = zkv::LogText::fromBytes(std::move(copy));
        // Using the result keeps the compiler from dropping the load as dead code.
        benchmark::DoNotOptimize(text.lineCount());
    }
    setRates(state, log, log.bytes.size());
}

void loadFromFile(benchmark::State& state, const BenchLog& log) {
    for (auto _ : state) {
        // Each iteration reads the temporary file again, so the time includes the file system. The
        // byte rate still counts the log's size in memory.
        zkv::LogText text = zkv::readLines(log.path);
        benchmark::DoNotOptimize(text.lineCount());
    }
    setRates(state, log, log.bytes.size());
}

// The floor of any line-by-line reading: every line cut into its tokens.
void splitLines(benchmark::State& state, const BenchLog& log) {
    const zkv::LogText text = zkv::LogText::fromBytes(log.bytes);
    // One Tokens object is passed to every splitText call instead of a new one for each line.
    zkv::Tokens tokens;
    for (auto _ : state) {
        std::size_t count = 0;
        text.forEachLine([&](std::size_t, std::string_view line) {
            zkv::splitText(' ', line, tokens);
            // The token count gives the loop a result that DoNotOptimize can hold on to.
            count += tokens.size();
        });
        benchmark::DoNotOptimize(count);
    }
    setRates(state, log, log.bytes.size());
}

void analyze(benchmark::State& state, const BenchLog& log) {
    std::unique_ptr<zkv::LogAnalyzer> analyzer;
    for (auto _ : state) {
        state.PauseTiming(); // loading and releasing the last analysis are no part of it
        // Destroying the previous analysis happens while timing is paused. The last one is
        // destroyed when the function returns, which is also outside the timing.
        analyzer.reset();
        zkv::LogText copy = zkv::LogText::fromBytes(log.bytes);
        state.ResumeTiming();
        analyzer = std::make_unique<zkv::LogAnalyzer>(std::move(copy), log.name + ".log", "out");
        benchmark::DoNotOptimize(analyzer->events().rows().size());
    }
    setRates(state, log, log.bytes.size());
}

// Every report in the order of writeReports, into one string stream.
std::size_t writeAll(const zkv::LogAnalyzer& analyzer, std::ostringstream& out,
                     zkv::CsvCells cells) {
    // The Summary and usage over time are written for both formats. The durations and totals
    // depend on checkout periods and are written only for a report log, so an ISV log's run writes
    // less.
    zkv::writeSummary(out, analyzer.events(), analyzer.inputPaths());
    zkv::writeTable(out, zkv::UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()), ",",
                    cells);
    if (analyzer.format() == zkv::LogFormat::ReportLog) {
        zkv::writeTable(
            out, zkv::UsageDurationRows(analyzer.events(), analyzer.checkoutPeriods().durations),
            ",", cells);
        zkv::writeTotalDuration(out, analyzer.events(), analyzer.checkoutPeriods().totals, cells);
    }
    // The stream's put position is the number of report bytes written into it.
    return std::size_t(out.tellp());
}

void writeReportsWith(benchmark::State& state, const BenchLog& log, zkv::CsvCells cells) {
    // The analysis is done once, before the loop, so only the writing is timed.
    const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(log.bytes), log.name + ".log", "out");
    std::size_t reportBytes = 0;
    for (auto _ : state) {
        // A new stream each iteration keeps reportBytes at the size of one set of reports instead
        // of a growing total.
        std::ostringstream out;
        reportBytes = writeAll(analyzer, out, cells);
        benchmark::DoNotOptimize(reportBytes);
    }
    // Rates here count the report bytes written, not the log's.
    setRates(state, log, reportBytes);
    // Decimal megabytes of one set of reports: 12 000 000 bytes shows as 12.
    state.counters["report_MB"] = double(reportBytes) / 1e6;
}

void writeReports(benchmark::State& state, const BenchLog& log) {
    writeReportsWith(state, log, zkv::CsvCells::Plain);
}

// --safe-csv looks at every cell it writes.
void writeSafeReports(benchmark::State& state, const BenchLog& log) {
    writeReportsWith(state, log, zkv::CsvCells::SpreadsheetSafe);
}

BenchLog makeLog(GeneratedFormat format, std::uint64_t megabytes) {
    BenchLog log;
    log.name = format == GeneratedFormat::ReportLog ? "report" : "isv";
    zkv::bench::LogOptions options;
    options.format = format;
    // Decimal units: the default of 50 gives a target of 50 000 000 bytes.
    options.targetBytes = megabytes * 1000 * 1000;
    log.bytes = zkv::bench::generateLog(options);
    log.lineCount = zkv::LogText::fromBytes(log.bytes).lineCount();
    // The process id and the log's name make the name unique, for example
    // zkv-bench-1234-report.log. Two runs at once therefore do not share a file.
    log.path = (std::filesystem::temp_directory_path() /
                ("zkv-bench-" + std::to_string(::getpid()) + "-" + log.name + ".log"))
                   .string();
    std::ofstream(log.path, std::ios::binary)
        .write(log.bytes.data(), std::streamsize(log.bytes.size()));
    return log;
}

// Takes --log-mb=N out of the arguments before Google Benchmark sees them.
std::uint64_t takeLogSize(int& argc, char** argv) {
    std::uint64_t megabytes = 50;
    constexpr std::string_view flag = "--log-mb=";
    // argv is compacted in place. argv[0] and every argument that is not --log-mb= are moved down,
    // in order.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, flag.size()) == flag) {
            // When the flag is given more than once, the last one wins. Text that is not a number
            // parses as 0, which falls back to 50.
            megabytes = std::strtoull(argv[i] + flag.size(), nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return megabytes > 0 ? megabytes : 50;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = takeLogSize(argc, argv);
    // --log-mb must already be removed at this point: any argument that Initialize leaves behind
    // makes the program exit with status 2.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    std::vector<std::unique_ptr<BenchLog>> logs;
    // Two logs are made, each with six benchmarks named stage/log/size, such as
    // analyze/report/50MB.
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        logs.push_back(std::make_unique<BenchLog>(makeLog(format, megabytes)));
        const BenchLog& log = *logs.back();
        const std::string suffix = "/" + log.name + "/" + std::to_string(megabytes) + "MB";
        const auto add = [&](const char* stage, void (*run)(benchmark::State&, const BenchLog&)) {
            benchmark::RegisterBenchmark((stage + suffix).c_str(), run, std::cref(log))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("load_fromBytes", loadFromBytes);
        add("load_readLines", loadFromFile);
        add("split_lines", splitLines);
        add("analyze", analyze);
        add("write_reports", writeReports);
        add("write_reports_safe", writeSafeReports);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The logs outlive every benchmark run, because the registered benchmarks refer to them. Only
    // the files on disk are removed here.
    for (const auto& log : logs) {
        std::remove(log->path.c_str());
    }
    return 0;
}
