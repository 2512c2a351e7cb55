// The fast core against the plain reading of the rules: the same error text,
// or the same bytes in every report, for the example logs, the kept fuzz corpus
// (many odd and broken logs) and generated logs of both formats. Each log is
// analysed twice, plainly and with the usage statistics (period and denial
// window taking turns): the four classic reports must not change by a byte.
// Generated logs are analysed in time ranges too.
#include "DurationText.h"
#include "EventTime.h"
#include "GzipFiles.h"
#include "LogAnalyzer.h"
#include "LogGenerator.h"
#include "RangeDate.h"
#include "ReferenceAnalysis.h"
#include "StatisticsRows.h"
#include "Summary.h"
#include "Table.h"
#include "TestFiles.h"
#include "TotalDuration.h"
#include "UsageTableRows.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// The reports and warnings of the analyzer `analyse` makes, or its error.
template <class Analyse> zkv::reference::Outcome outcomeOf(Analyse&& analyse) {
    zkv::reference::Outcome outcome;
    try {
        const std::unique_ptr<const zkv::LogAnalyzer> made = analyse();
        const zkv::LogAnalyzer& analyzer = *made;
        std::ostringstream summary;
        zkv::writeSummary(summary, analyzer.events(), analyzer.inputPaths());
        outcome.files["_Summary.txt"] = summary.str();
        std::ostringstream usage;
        zkv::writeTable(usage, zkv::UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()),
                        ",");
        outcome.files["_UsageOverTime.csv"] = usage.str();
        // The writer takes rows pre-joined; the cells handed to other sinks must agree.
        std::string fromCells;
        for (const auto& row : zkv::collectRows(
                 zkv::UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()))) {
            for (std::size_t c = 0; c < row.size(); ++c) {
                fromCells.append(c ? "," : "").append(row[c]);
            }
            fromCells.append("\r\n");
        }
        EXPECT_EQ(fromCells, usage.str());
        if (analyzer.format() == zkv::LogFormat::ReportLog) {
            std::ostringstream durations;
            zkv::writeTable(
                durations,
                zkv::UsageDurationRows(analyzer.events(), analyzer.checkoutPeriods().durations),
                ",");
            outcome.files["_UsageDuration.csv"] = durations.str();
            std::ostringstream totals;
            zkv::writeTotalDuration(totals, analyzer.events(), analyzer.checkoutPeriods().totals);
            outcome.files["_TotalDuration.csv"] = totals.str();
        }
        if (const zkv::UsageStatistics* statistics = analyzer.statistics()) {
            const auto write = [&](const char* suffix, const zkv::TableSource& table) {
                std::ostringstream text;
                zkv::writeTable(text, table, ",");
                outcome.files[suffix] = text.str();
            };
            write("_UsageStatistics.csv",
                  zkv::UsageStatisticsRows(*statistics, analyzer.events().products()));
            write("_Concurrency.csv",
                  zkv::ConcurrencyRows(*statistics, analyzer.events().products()));
            write("_Denials.csv", zkv::DenialRows(*statistics));
        }
        outcome.warnings = analyzer.warnings();
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    return outcome;
}

zkv::reference::Outcome analyseWithCore(const std::string& bytes, const std::string& inputPath,
                                        const zkv::AnalysisOptions& options = {}) {
    return outcomeOf([&] {
        return std::make_unique<const zkv::LogAnalyzer>(zkv::LogText::fromBytes(bytes), inputPath,
                                                        "out", options);
    });
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void expectSame(const zkv::reference::Outcome& actual, const zkv::reference::Outcome& expected) {
    EXPECT_EQ(actual.error, expected.error);
    ASSERT_EQ(actual.files.size(), expected.files.size());
    for (const auto& [suffix, content] : expected.files) {
        EXPECT_EQ(actual.files.at(suffix), content) << suffix;
    }
}

// The statistics' own warnings; other stages may warn of other things.
std::vector<std::string> backwardsWarnings(const std::vector<std::string>& warnings) {
    std::vector<std::string> own;
    std::copy_if(warnings.begin(), warnings.end(), std::back_inserter(own),
                 [](const std::string& warning) {
                     return warning.find("the time runs backwards") != std::string::npos ||
                            warning.starts_with("no log covers ");
                 });
    return own;
}

// Each call asks for the next period and denial window in turn.
zkv::reference::StatisticsRequest nextRequest() {
    static std::size_t turn = 0;
    static const char* const periods[] = {"hour", "day", "week", "month"};
    static const std::int64_t windows[] = {10, 0, 45, 3600, 7};
    zkv::reference::StatisticsRequest request;
    request.period = periods[turn % 4];
    request.window = windows[turn % 5];
    ++turn;
    return request;
}

zkv::AnalysisOptions optionsFor(const zkv::reference::StatisticsRequest& request) {
    zkv::AnalysisOptions options;
    options.statistics.enabled = true;
    options.statistics.period = request.period == "hour"   ? zkv::StatisticsPeriod::Hour
                                : request.period == "day"  ? zkv::StatisticsPeriod::Day
                                : request.period == "week" ? zkv::StatisticsPeriod::Week
                                                           : zkv::StatisticsPeriod::Month;
    options.statistics.denialWindow = std::uint32_t(request.window);
    options.statistics.from = request.from;
    options.statistics.to = request.to;
    return options;
}

// The reference holds every period's rows: a log whose dates span 20000
// periods or more (a far date of a fuzzed log) is compared by month, where
// the core's bound on rows is not reached either.
zkv::reference::StatisticsRequest withinReach(const std::string& log,
                                              zkv::reference::StatisticsRequest request) {
    static const std::map<std::string, std::int64_t> lengths = {
        {"hour", 3600}, {"day", 86400}, {"week", 7 * 86400}, {"month", 28 * 86400}};
    zkv::reference::StatisticsRequest byMonth = request;
    byMonth.period = "month";
    try {
        const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(log), "in.log", "out",
                                        optionsFor(byMonth));
        const zkv::UsageStatistics& statistics = *analyzer.statistics();
        if ((statistics.lastTime() - statistics.firstTime()) / lengths.at(request.period) >=
            20000) {
            return byMonth;
        }
    } catch (const std::exception&) {
        // Compared as it is.
    }
    return request;
}

// Returns the core's outcome with the statistics.
zkv::reference::Outcome
expectSameOutcome(const std::string& name, const std::string& bytes,
                  zkv::reference::StatisticsRequest request = nextRequest()) {
    SCOPED_TRACE(name);
    const auto [plain, withStatistics] = zkv::reference::analyseTwice(bytes, "in.log", request);
    expectSame(analyseWithCore(bytes, "in.log"), plain);
    SCOPED_TRACE("with the statistics by " + request.period + ", window " +
                 std::to_string(request.window) + ", from " +
                 (request.from ? std::to_string(*request.from) : "the start") + " to " +
                 (request.to ? std::to_string(*request.to) : "the end"));
    const zkv::reference::Outcome actual = analyseWithCore(bytes, "in.log", optionsFor(request));
    expectSame(actual, withStatistics);
    EXPECT_EQ(backwardsWarnings(actual.warnings), withStatistics.warnings);
    return actual;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "README.md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Equivalence, ExampleLogs) {
    const auto files = filesIn(ZKV_EXAMPLES_DIR);
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        expectSameOutcome(path.filename().string(), readFile(path));
    }
}

TEST(Equivalence, FuzzCorpus) {
    const auto files = filesIn(ZKV_FUZZ_CORPUS_DIR);
    ASSERT_FALSE(files.empty());
    std::size_t reports = 0;
    for (const auto& path : files) {
        const std::string bytes = readFile(path);
        expectSameOutcome(path.filename().string(), bytes, withinReach(bytes, nextRequest()));
        reports += zkv::reference::analyse(bytes, "in.log").error.empty() ? 1u : 0u;
    }
    // The corpus must reach the writers, not only the errors.
    EXPECT_GT(reports, 0u);
}

// The statistics fuzz corpus: the first byte picks the period, the second the
// denial window, as the fuzz target reads them.
TEST(Equivalence, StatisticsFuzzCorpus) {
    const auto files = filesIn(ZKV_STATISTICS_CORPUS_DIR);
    ASSERT_FALSE(files.empty());
    static const char* const periods[] = {"hour", "day", "week", "month"};
    static const std::int64_t windows[] = {0, 1, 7, 10, 45, 600, 3600, 31536000};
    for (const auto& path : files) {
        const std::string bytes = readFile(path);
        if (bytes.size() < 2) {
            continue;
        }
        zkv::reference::StatisticsRequest request;
        request.period = periods[static_cast<unsigned char>(bytes[0]) % 4];
        request.window = windows[static_cast<unsigned char>(bytes[1]) % 8];
        const std::string log = bytes.substr(2);
        expectSameOutcome(path.filename().string(), log, withinReach(log, request));
    }
}

// Busy servers, restarts, a new year, reused handles, checkouts never checked
// in, and many names: every shape the generator knows, a few seeds each.
TEST(Equivalence, GeneratedLogs) {
    using zkv::bench::GeneratedFormat;
    using zkv::bench::LogShape;
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        for (const LogShape shape :
             {LogShape::Busy, LogShape::NeverCheckedIn, LogShape::ManyNames}) {
            for (std::uint64_t seed = 1; seed <= 3; ++seed) {
                zkv::bench::LogOptions options;
                options.format = format;
                options.shape = shape;
                options.targetLines = shape == LogShape::ManyNames ? 600 : 3000;
                options.seed = seed;
                expectSameOutcome("format " + std::to_string(int(format)) + " shape " +
                                      std::to_string(int(shape)) + " seed " + std::to_string(seed),
                                  zkv::bench::generateLog(options));
            }
        }
    }
}

// Long enough for several chunks of event rows, batches of lines and blocks of
// event times, which the core shares out between threads.
TEST(Equivalence, GeneratedLogsOfManyBlocks) {
    using zkv::bench::GeneratedFormat;
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        zkv::bench::LogOptions options;
        options.format = format;
        options.targetLines = 80000;
        options.seed = 4;
        expectSameOutcome("format " + std::to_string(int(format)),
                          zkv::bench::generateLog(options));
    }
}

// The Summary without the lines that name the logs.
std::string withoutLogNames(std::string summary) {
    const std::size_t first = summary.find("\r\n") + 2;
    summary.erase(first, summary.find("\r\n\r\n", first) + 2 - first);
    return summary;
}

// The counted time of each line that holds a dated event, by the core's reading
// of the whole log.
std::vector<std::optional<std::int64_t>> countedTimesOfLines(const std::string& log) {
    std::vector<std::size_t> lineStarts = {0};
    for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
        lineStarts.push_back(at + 1);
    }
    std::vector<std::optional<std::int64_t>> times(lineStarts.size());
    const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(log), "in.log", "out");
    const zkv::EventLog& events = analyzer.events();
    std::optional<std::int64_t> counted;
    for (std::size_t i = 0; i < events.rows().size(); ++i) {
        if (events.rows()[i].kind == zkv::EventKind::Product) {
            continue;
        }
        const std::int64_t own = events.eventTimeOf(i);
        counted = counted ? std::max(*counted, own) : own;
        const auto line =
            std::upper_bound(lineStarts.begin(), lineStarts.end(), events.offsetOf(i)) -
            lineStarts.begin() - 1;
        times[std::size_t(line)] = counted;
    }
    return times;
}

// The time between the dated lines on either side of the start of line `cut`.
std::int64_t gapBefore(const std::vector<std::optional<std::int64_t>>& times, std::size_t cut) {
    std::optional<std::int64_t> before;
    for (std::size_t i = cut; i-- > 0 && !before;) {
        before = times[i];
    }
    std::optional<std::int64_t> after;
    for (std::size_t i = cut; i < times.size() && !after; ++i) {
        after = times[i];
    }
    return before && after ? *after - *before : 0;
}

// A log cut at line boundaries into at most `count` parts, each holding a
// whole date (a START or a date line of a report log, any line of an ISV log)
// and one cut just before the new year's first event; the parts after the
// first given the report log's header, as a rotated log begins. No cut lies in
// a gap that two logs would leave as a missing log (longer than an hour and
// than any other); line numbers are the whole log's.
struct LogParts {
    std::vector<std::string> parts;     // in time order
    std::vector<std::size_t> joinLines; // where each part after the first begins
    std::vector<std::size_t> cutLines;  // the same, from 0, in the whole log
};

LogParts cutIntoParts(const std::string& log, bool reportLog, std::mt19937_64& random,
                      std::size_t count = 10, bool acrossNewYear = true) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t lf = log.find('\n', at);
        lines.emplace_back(log.data() + at, lf - at + 1);
        at = lf + 1;
    }
    const std::vector<std::optional<std::int64_t>> times = countedTimesOfLines(log);
    std::int64_t longest = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        longest = std::max(longest, gapBefore(times, i));
    }
    const auto mayCut = [&](std::size_t line) {
        const std::int64_t gap = gapBefore(times, line);
        return gap <= 3600 || gap < longest;
    };
    const auto dated = [&](std::size_t i) {
        const std::string_view line = lines[i];
        if (!reportLog) {
            return true;
        }
        return line.starts_with("START ") || (line.size() > 10 && line[2] == '/' &&
                                              line[5] == '/' && line.find(' ') == line.rfind(' '));
    };
    std::vector<std::size_t> datedLines;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (dated(i)) {
            datedLines.push_back(i);
        }
    }
    std::size_t newYear = 0;
    for (std::size_t i = 0; i < lines.size() && newYear == 0; ++i) {
        if (lines[i].find(reportLog ? " 01/01 00:00:" : "01/01/2013 00:00:") !=
            std::string_view::npos) {
            newYear = i;
        }
    }
    EXPECT_TRUE(newYear > 0 || !acrossNewYear);
    // Each part from just after one dated line to the next one.
    std::vector<std::size_t> cuts;
    const std::size_t step = std::max<std::size_t>(1, datedLines.size() / count);
    for (std::size_t k = 0; k + step < datedLines.size(); k += step) {
        const std::size_t from = datedLines[k] + 1;
        const std::size_t to = datedLines[k + step];
        std::size_t cut = from + random() % (to - from + 1);
        if (newYear > 0 && newYear >= from && newYear <= to) {
            cut = newYear;
        }
        while (cut < to && !mayCut(cut)) {
            ++cut;
        }
        EXPECT_TRUE(mayCut(cut)) << "line " << cut + 1;
        cuts.push_back(cut);
    }
    LogParts result;
    std::size_t begin = 0;
    cuts.push_back(lines.size());
    for (const std::size_t cut : cuts) {
        std::string part = begin > 0 && reportLog ? std::string(lines[0]) : std::string();
        for (std::size_t i = begin; i < cut; ++i) {
            part += lines[i];
        }
        if (begin > 0) {
            result.joinLines.push_back(begin + 1);
            result.cutLines.push_back(begin);
        }
        result.parts.push_back(std::move(part));
        begin = cut;
    }
    return result;
}

// The parts written as a rotating server leaves them (lic.log.N, the oldest
// with the highest N, every other one gzip-compressed); their paths in time order.
std::vector<std::string> writeParts(const zkv::test::ScratchDir& dir,
                                    const std::vector<std::string>& parts) {
    std::vector<std::string> timeOrder;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        timeOrder.push_back(dir / ("lic.log." + std::to_string(parts.size() - 1 - k)));
        zkv::test::writeFile(timeOrder.back(),
                             k % 2 == 1 ? zkv::test::gzipMember(parts[k]) : parts[k]);
    }
    return timeOrder;
}

// Parts of a log given in shuffled order, some of them compressed, give the
// reports of the whole log, byte for byte, but for the Summary's names of the
// logs: the four classic ones, and the statistics by every period, over the
// whole log and in a range, with their warnings.
// The parts, given shuffled, give the reports of `log`, the one log they
// join into: the four classic ones and the statistics by every period, over
// the whole log and in a range, with their warnings, byte for byte but for the
// Summary's names of the logs.
void expectPartsGiveTheLog(const std::string& log, const std::vector<std::string>& parts,
                           std::mt19937_64& random) {
    const zkv::test::ScratchDir dir;
    const std::vector<std::string> timeOrder = writeParts(dir, parts);
    std::vector<std::string> given = timeOrder;
    std::shuffle(given.begin(), given.end(), random);
    const auto analyseParts = [&](const zkv::AnalysisOptions& analysis) {
        return outcomeOf([&] {
            auto analyzer = std::make_unique<const zkv::LogAnalyzer>(given, dir / "out", analysis);
            EXPECT_EQ(analyzer->inputPaths(), timeOrder);
            EXPECT_EQ(analyzer->baseName(), "lic.log");
            return analyzer;
        });
    };
    const auto expectSameAsWhole = [&](const zkv::AnalysisOptions& analysis) {
        zkv::reference::Outcome whole = analyseWithCore(log, "in.log", analysis);
        zkv::reference::Outcome joined = analyseParts(analysis);
        ASSERT_EQ(joined.error, "");
        EXPECT_EQ(joined.warnings, whole.warnings);
        for (zkv::reference::Outcome* outcome : {&whole, &joined}) {
            outcome->files["_Summary.txt"] = withoutLogNames(outcome->files["_Summary.txt"]);
        }
        expectSame(joined, whole);
    };
    expectSameAsWhole({});

    zkv::AnalysisOptions whole;
    whole.statistics.enabled = true;
    const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(log), "in.log", "out", whole);
    const std::int64_t first = analyzer.statistics()->firstTime();
    const std::int64_t span = analyzer.statistics()->lastTime() - first;
    for (const char* period : {"hour", "day", "week", "month"}) {
        for (const bool ranged : {false, true}) {
            zkv::reference::StatisticsRequest request = nextRequest();
            request.period = period;
            if (ranged) {
                request.from = first + span / 3;
                request.to = first + span * 2 / 3;
            }
            SCOPED_TRACE(std::string("with the statistics by ") + period +
                         (ranged ? " in a range" : ""));
            expectSameAsWhole(optionsFor(request));
        }
    }
}

// Parts of a log given in shuffled order, some of them compressed, give the
// reports of the whole log.
TEST(Equivalence, GeneratedLogsInShuffledParts) {
    using zkv::bench::GeneratedFormat;
    std::mt19937_64 random(16);
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        SCOPED_TRACE("format " + std::to_string(int(format)));
        zkv::bench::LogOptions options;
        options.format = format;
        options.targetLines = 12000;
        options.seed = 7;
        const std::string log = zkv::bench::generateLog(options);
        const LogParts cut = cutIntoParts(log, format == GeneratedFormat::ReportLog, random);
        ASSERT_GE(cut.parts.size(), 4u);
        expectPartsGiveTheLog(log, cut.parts, random);
    }
}

// A server's logs once the oldest has rotated away: two days of a working
// week cut at random line boundaries, each part after the first beginning
// with events whose dates carry no year. The parts but the first give the
// reports of the one log they join into, which begins the same way.
TEST(Equivalence, RotatedLogsWithoutTheFirst) {
    using zkv::bench::GeneratedFormat;
    std::mt19937_64 random(31);
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        SCOPED_TRACE("format " + std::to_string(int(format)));
        zkv::bench::LogOptions options;
        options.format = format;
        options.rhythm = true;
        options.targetDays = 2;
        options.seed = 5;
        const std::string log = zkv::bench::generateLog(options);
        const bool reportLog = format == GeneratedFormat::ReportLog;
        const LogParts cut = cutIntoParts(log, reportLog, random, 6, false);
        ASSERT_GE(cut.parts.size(), 4u);
        const std::vector<std::string> kept(cut.parts.begin() + 1, cut.parts.end());
        // A later part of a report log repeats the header line, which the one
        // log has once.
        std::string joined;
        for (const std::string& part : kept) {
            joined += joined.empty() || !reportLog ? part : part.substr(part.find('\n') + 1);
        }
        if (reportLog) {
            const std::string firstLine = kept[0].substr(kept[0].find('\n') + 1, 40);
            EXPECT_EQ(firstLine.find("/2026"), std::string::npos) << firstLine;
        }
        expectPartsGiveTheLog(joined, kept, random);
    }
}

// The same log with one part left out: the time between the parts on either
// side of it is no data, named by a warning, as the plain second reading of
// the parts joined finds it.
TEST(Equivalence, GeneratedLogWithAPartLeftOut) {
    using zkv::bench::GeneratedFormat;
    std::mt19937_64 random(23);
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        SCOPED_TRACE("format " + std::to_string(int(format)));
        zkv::bench::LogOptions options;
        options.format = format;
        options.targetLines = 12000;
        options.seed = 9;
        const std::string log = zkv::bench::generateLog(options);
        const bool reportLog = format == GeneratedFormat::ReportLog;
        // Parts of well over an hour of a busy server each; the third left out.
        const LogParts cut = cutIntoParts(log, reportLog, random, 4);
        ASSERT_GE(cut.parts.size(), 4u);
        std::vector<std::string> kept = cut.parts;
        kept.erase(kept.begin() + 2);
        std::string joined;
        std::vector<std::size_t> joinLines;
        for (const std::string& part : kept) {
            if (!joined.empty()) {
                joinLines.push_back(std::size_t(std::count(joined.begin(), joined.end(), '\n')) +
                                    1);
            }
            joined += part;
        }

        const std::vector<std::optional<std::int64_t>> times = countedTimesOfLines(log);
        std::optional<std::int64_t> from;
        for (std::size_t i = cut.cutLines[1]; i-- > 0 && !from;) {
            from = times[i];
        }
        std::optional<std::int64_t> to;
        for (std::size_t i = cut.cutLines[2]; i < times.size() && !to; ++i) {
            to = times[i];
        }
        ASSERT_TRUE(from && to);
        ASSERT_GT(*to - *from, 3600);
        std::string warning = "no log covers ";
        zkv::appendDateTimeOf(*from, warning);
        warning += " \u2013 ";
        zkv::appendDateTimeOf(*to, warning);
        warning += " (" + zkv::durationText(*to - *from) + "): it counts as not observed";

        const zkv::test::ScratchDir dir;
        const std::vector<std::string> paths = writeParts(dir, kept);
        zkv::reference::StatisticsRequest request = nextRequest();
        request.joinLines = joinLines;
        SCOPED_TRACE("with the statistics by " + request.period);
        zkv::reference::Outcome expected =
            zkv::reference::analyseTwice(joined, "in.log", request).second;
        zkv::reference::Outcome actual = outcomeOf([&] {
            return std::make_unique<const zkv::LogAnalyzer>(paths, dir / "out",
                                                            optionsFor(request));
        });
        ASSERT_EQ(actual.error, "");
        EXPECT_EQ(actual.warnings, std::vector<std::string>{warning});
        EXPECT_EQ(backwardsWarnings(actual.warnings), expected.warnings);
        for (zkv::reference::Outcome* outcome : {&expected, &actual}) {
            outcome->files["_Summary.txt"] = withoutLogNames(outcome->files["_Summary.txt"]);
        }
        expectSame(actual, expected);
    }
}

// Ranges of generated logs: one cut inside the log, one from exactly the time
// of an event (its rows at that instant count, the level before them does not)
// and open at its end, one open at its start and ending at that event, one
// reaching before the log, and one after it that holds no observed time. The
// four classic reports stay those of the plain run.
TEST(Equivalence, GeneratedLogsInRanges) {
    using zkv::bench::GeneratedFormat;
    using zkv::bench::LogShape;
    using Range = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        for (const LogShape shape : {LogShape::Busy, LogShape::NeverCheckedIn}) {
            zkv::bench::LogOptions options;
            options.format = format;
            options.shape = shape;
            options.targetLines = 1200;
            options.seed = 5;
            const std::string log = zkv::bench::generateLog(options);
            const std::string name =
                "format " + std::to_string(int(format)) + " shape " + std::to_string(int(shape));
            SCOPED_TRACE(name);
            zkv::AnalysisOptions whole;
            whole.statistics.enabled = true;
            const zkv::LogAnalyzer analyzer(zkv::LogText::fromBytes(log), "in.log", "out", whole);
            const zkv::UsageStatistics& statistics = *analyzer.statistics();
            const std::int64_t first = statistics.firstTime();
            const std::int64_t span = statistics.lastTime() - first;
            ASSERT_GT(span, 3);
            const auto rows = zkv::collectRows(
                zkv::UsageOverTimeRows(analyzer.events(), analyzer.usageOverTime()));
            ASSERT_GT(rows.size(), 2u);
            const std::optional<std::int64_t> event =
                zkv::readRangeFrom(rows[rows.size() / 2].at(0));
            ASSERT_TRUE(event);
            const zkv::reference::Outcome plain = analyseWithCore(log, "in.log");
            for (const auto& [from, to] :
                 {Range{first + span / 3, first + span * 2 / 3}, Range{*event, std::nullopt},
                  Range{std::nullopt, *event}, Range{first - 86400, first + span / 2},
                  Range{statistics.lastTime() + 1, std::nullopt}}) {
                zkv::reference::StatisticsRequest request = nextRequest();
                request.from = from;
                request.to = to;
                const zkv::reference::Outcome ranged = expectSameOutcome(name, log, request);
                for (const auto& [suffix, bytes] : plain.files) {
                    if (ranged.error.empty()) {
                        EXPECT_EQ(ranged.files.at(suffix), bytes) << suffix;
                    }
                }
            }
        }
    }
}

// How many mappings of files in `folder` the process holds: the tables a job
// keeps in its unnamed spill file show there as removed files.
std::size_t mappingsFrom(const std::filesystem::path& folder) {
    std::ifstream maps("/proc/self/maps");
    std::size_t count = 0;
    std::string line;
    while (std::getline(maps, line)) {
        count += line.find(folder.string() + "/") != std::string::npos ? 1U : 0U;
    }
    return count;
}

// The first checkout line from line `n` on (or the last one, without one)
// cut just after its keyword: too short for its layout.
std::string withCheckoutCut(const std::string& log, std::size_t n) {
    std::size_t begin = 0;
    for (std::size_t k = 0; k < n; ++k) {
        begin = log.find('\n', begin) + 1;
    }
    std::size_t out = log.find("OUT", begin);
    if (out == std::string::npos) {
        out = log.rfind("OUT");
    }
    const std::size_t kept = std::min(log.find(' ', out), log.find('\n', out));
    return log.substr(0, kept) + log.substr(log.find('\n', out));
}

// With every table in the spill file, a job reads, writes and fails exactly as
// with all of them in memory: example logs, generated logs of every shape
// (most checkouts never checked in among them), a log with CRs and a gzip log
// (both copied into the file), several logs joined there, and logs with a bad
// line in the middle or at the end, with and without the statistics. The file
// is really used, and nothing is left in the folder.
TEST(Equivalence, TablesInTheSpillFile) {
    using zkv::bench::GeneratedFormat;
    using zkv::bench::LogShape;
    const zkv::test::ScratchDir dir;
    std::vector<std::pair<std::string, std::vector<std::string>>> jobs;
    for (const auto& path : filesIn(ZKV_EXAMPLES_DIR)) {
        jobs.push_back({path.filename().string(), {path.string()}});
    }
    std::size_t made = 0;
    const auto logFile = [&](const std::string& bytes) {
        const std::string path = dir / ("log" + std::to_string(made++) + ".log");
        zkv::test::writeFile(path, bytes);
        return path;
    };
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        const std::string name = "format " + std::to_string(int(format));
        for (const LogShape shape :
             {LogShape::Busy, LogShape::NeverCheckedIn, LogShape::ManyNames}) {
            zkv::bench::LogOptions options;
            options.format = format;
            options.shape = shape;
            options.targetLines = shape == LogShape::Busy ? 70000 : 3000;
            options.seed = 11;
            const std::string shaped = name + " shape " + std::to_string(int(shape));
            jobs.push_back({shaped, {logFile(zkv::bench::generateLog(options))}});
        }
        // The ways a log's bytes are copied into the file, and the bad lines.
        zkv::bench::LogOptions options;
        options.format = format;
        options.targetLines = 4000;
        options.seed = 12;
        const std::string log = zkv::bench::generateLog(options);
        std::string withCarriageReturns;
        for (const char c : log) {
            withCarriageReturns += c == '\n' ? "\r\n" : std::string(1, c);
        }
        jobs.push_back({name + " with CRs", {logFile(withCarriageReturns)}});
        jobs.push_back({name + " compressed", {logFile(zkv::test::gzipMember(log))}});
        std::mt19937_64 random(3);
        const LogParts cut = cutIntoParts(log, format == GeneratedFormat::ReportLog, random);
        std::vector<std::string> parts;
        for (const std::string& part : cut.parts) {
            parts.push_back(logFile(part));
        }
        jobs.push_back({name + " in parts", parts});
        const auto lines = std::size_t(std::count(log.begin(), log.end(), '\n'));
        jobs.push_back({name + " bad in the middle", {logFile(withCheckoutCut(log, lines / 2))}});
        jobs.push_back({name + " bad at the end", {logFile(withCheckoutCut(log, lines))}});
    }
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    std::size_t failures = 0;
    for (const auto& [name, paths] : jobs) {
        SCOPED_TRACE(name);
        for (const bool statistics : {false, true}) {
            SCOPED_TRACE(statistics ? "with the statistics" : "plain");
            const auto analyse = [&](std::size_t budget, std::size_t* mappings) {
                zkv::AnalysisOptions options;
                options.statistics.enabled = statistics;
                options.memoryBudget = budget;
                return outcomeOf([&] {
                    auto analyzer =
                        std::make_unique<const zkv::LogAnalyzer>(paths, out.string(), options);
                    *mappings = mappingsFrom(out);
                    return analyzer;
                });
            };
            std::size_t inMemory = 0;
            std::size_t inFile = 0;
            const zkv::reference::Outcome expected = analyse(SIZE_MAX, &inMemory);
            expectSame(analyse(0, &inFile), expected);
            EXPECT_EQ(inMemory, 0u);
            if (expected.error.empty() && name.starts_with("format")) {
                EXPECT_GT(inFile, 0u);
            }
            failures += expected.error.empty() ? 0U : 1U;
            EXPECT_TRUE(std::filesystem::is_empty(out));
        }
    }
    // The bad lines do stop their jobs: the first error is compared too.
    EXPECT_GE(failures, 8u);
}

// A gzip log analysed while it is decompressed gives what it gives decompressed
// first: every report, warning and error, whatever its members, its damage,
// its last line, or where its bytes live.
TEST(Equivalence, LogsReadWhileDecompressed) {
    using zkv::bench::GeneratedFormat;
    const zkv::test::ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> logs; // name, path
    const auto logFile = [&](const std::string& name, const std::string& bytes) {
        const std::string path = dir / ("log" + std::to_string(logs.size()) + ".gz");
        zkv::test::writeFile(path, bytes);
        logs.emplace_back(name, path);
    };
    for (const GeneratedFormat format : {GeneratedFormat::ReportLog, GeneratedFormat::IsvLog}) {
        const std::string name = "format " + std::to_string(int(format));
        zkv::bench::LogOptions options;
        options.format = format;
        options.targetLines = 12000;
        options.seed = 13;
        const std::string log = zkv::bench::generateLog(options);
        std::string withCarriageReturns;
        for (const char c : log) {
            withCarriageReturns += c == '\n' ? "\r\n" : std::string(1, c);
        }
        const auto lines = std::size_t(std::count(log.begin(), log.end(), '\n'));
        logFile(name + " one member", zkv::test::gzipMember(log));
        logFile(name + " members cut inside lines",
                zkv::test::gzipMembers(log, {log.size() / 3 + 1, log.size() / 2 + 7}));
        logFile(name + " with CRs", zkv::test::gzipMember(withCarriageReturns));
        logFile(name + " its last line unfinished",
                zkv::test::gzipMember(log.substr(0, log.size() - 1)));
        logFile(name + " bad in the middle",
                zkv::test::gzipMember(withCheckoutCut(log, lines / 2)));
        const std::size_t middle = log.find('\n', log.size() / 2) + 1;
        logFile(name + " a line longer than the pieces read at once",
                zkv::test::gzipMember(log.substr(0, middle) + std::string(3 << 20, 'x') + "\n" +
                                      log.substr(middle)));
        for (const zkv::test::DamagedGzip& damaged : zkv::test::damagedGzips(log)) {
            logFile(name + " damaged: " + damaged.name, damaged.bytes);
        }
    }
    const std::filesystem::path out = dir.path() / "out";
    std::filesystem::create_directory(out);
    for (const auto& [name, path] : logs) {
        SCOPED_TRACE(name);
        for (const bool statistics : {false, true}) {
            SCOPED_TRACE(statistics ? "with the statistics" : "plain");
            const auto analyse = [&](bool beside, std::size_t budget) {
                zkv::AnalysisOptions options;
                options.statistics.enabled = statistics;
                options.inflateBesideAnalysis = beside;
                options.memoryBudget = budget;
                return outcomeOf([&] {
                    return std::make_unique<const zkv::LogAnalyzer>(path, out.string(), options);
                });
            };
            const zkv::reference::Outcome expected = analyse(false, SIZE_MAX);
            for (const std::size_t budget : {SIZE_MAX, std::size_t(0)}) {
                const zkv::reference::Outcome beside = analyse(true, budget);
                expectSame(beside, expected);
                EXPECT_EQ(beside.warnings, expected.warnings);
            }
        }
    }
}

} // namespace
