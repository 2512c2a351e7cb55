// zkvlogreader-cli: the window's generate command without a window, for batch
// runs. Exit status: 0 written, 1 error, 2 usage, 3 existing reports kept, 128
// + N stopped by signal N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP). At a
// terminal, the job's progress is one line on stderr.
#include "Errors.h"
#include "HtmlText.h"
#include "JobControl.h"
#include "LogAnalyzer.h"
#include "RangeDate.h"
#include "ReportSet.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* programName = "zkvlogreader-cli";
constexpr const char* usageLine = "usage: zkvlogreader-cli [--force] [--quiet] LOGFILE OUTDIR";
// What follows a usage error's own line.
constexpr const char* tryHelp = "Try 'zkvlogreader-cli --help'";

enum Status { written = 0, failed = 1, usage = 2, kept = 3 };

struct Options {
    bool force = false;
    bool quiet = false;
    zkv::AnalysisOptions analysis;
    zkv::ReportOptions reports;
    bool reportsListed = false; // --reports, which alone then says what is written
    std::vector<std::string> paths;
};

void printHelp() {
    std::cout << usageLine << "\n"
              << "       zkvlogreader-cli [options] LOGFILE... OUTDIR\n\n"
              << "Analyses one ZKV report log or ISV debug log and writes its reports into\n"
              << "OUTDIR, which must exist. Several logs of one server (rotated logs) are\n"
              << "analysed as one log, in time order whatever their names; the last argument\n"
              << "is the folder. Their reports are named after the newest log, the last in\n"
              << "time order (the one the server still writes), so they keep their names.\n\n"
              << "  --force      overwrite existing reports without asking\n"
              << "  --quiet      do not list the written reports\n"
              << "  --name BASE  name the reports BASE_Summary.txt and so on (a file name:\n"
              << "               no \"/\" or \"\\\", not \".\" or \"..\")\n"
              << "  --reports LIST\n"
              << "               write only these, comma-separated, and ask only about them:\n"
              << "               classic (the Summary, usage over time and the durations),\n"
              << "               statistics (the three reports below), html (the page); the\n"
              << "               last two compute the statistics, and only they do\n"
              << "  --safe-csv   write the CSV reports for a spreadsheet: a cell that begins\n"
              << "               with =, +, - or @ and is no plain number gets a leading ',\n"
              << "               a cell that holds a comma or a double quote is quoted\n"
              << "  --help       show this help\n"
              << "  --version    show the version\n\n"
              << "Usage statistics, written after the other reports (every date and time in\n"
              << "the log must then be readable):\n"
              << "  --statistics         also write <base>_UsageStatistics.csv,\n"
              << "                       <base>_Concurrency.csv and <base>_Denials.csv\n"
              << "  --period P           one row per product and hour, day (the default),\n"
              << "                       week (from Monday) or month; implies --statistics\n"
              << "  --denial-window S    denials of one product to one user at most S seconds\n"
              << "                       apart are one attempt (0 to 31536000, default 10);\n"
              << "                       implies --statistics\n"
              << "  --html               also write <base>_Report.html after them: one page\n"
              << "                       with the statistics as tables and charts, to open\n"
              << "                       in a browser, mail or print; implies --statistics\n"
              << "  --from DATE          count only the time from DATE on, and --to DATE only\n"
              << "  --to DATE            the time before its end; DATE is mm/dd/yyyy (from\n"
              << "                       00:00:00, to the end of that day) or\n"
              << "                       \"mm/dd/yyyy hh:mm:ss\" (24-hour); they limit the\n"
              << "                       statistics and the HTML page, never the other\n"
              << "                       reports; imply --statistics\n\n"
              << "Usage statistics count only the time the log observed (from its first to its\n"
              << "last event, without the downtime from a shutdown to the next start, and only\n"
              << "within --from and --to; the licenses in use when --from begins count):\n"
              << "  Licenses owned     the most licenses the log declared at once (report logs)\n"
              << "  Peak in use        the most licenses in use at once; Time at peak: how long\n"
              << "  Average in use     licenses in use on average over the time observed\n"
              << "  Utilisation (%)    licenses in use as a share of those owned\n"
              << "  Time at capacity   how long every owned license was in use\n"
              << "  Time observed      how long the server was observed in the period\n"
              << "  Checkouts, Users   checkouts, and the distinct users who made them\n"
              << "  Denials            requests turned away\n"
              << "  True denials       attempts turned away after which the user got no license\n"
              << "                     within the denial window\n"
              << "Concurrency: per product, how long at least N licenses were in use, and the\n"
              << "share of the time observed. Denials: per product and user, every denial\n"
              << "(in downtime too, so its totals can exceed the usage statistics'), the\n"
              << "true denials, the first and the last; with --from or --to, the denials in\n"
              << "that range and the attempts whose first denial lies in it.\n\n"
              << "Exit status: 0 reports written, 1 error, 2 usage error, 3 existing\n"
              << "reports left in place.\n";
}

// The groups a comma-separated list names; none when an item is no group.
std::optional<zkv::ReportGroups> reportGroupsListed(std::string_view list, std::string& unknown) {
    zkv::ReportGroups groups{.classic = false, .statistics = false, .html = false};
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        if (item == "classic") {
            groups.classic = true;
        } else if (item == "statistics") {
            groups.statistics = true;
        } else if (item == "html") {
            groups.html = true;
        } else {
            unknown = item;
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            return groups;
        }
        list.remove_prefix(comma + 1);
    }
}

std::optional<zkv::StatisticsPeriod> periodNamed(std::string_view name) {
    using zkv::StatisticsPeriod;
    for (const auto& [text, period] :
         {std::pair("hour", StatisticsPeriod::Hour), std::pair("day", StatisticsPeriod::Day),
          std::pair("week", StatisticsPeriod::Week), std::pair("month", StatisticsPeriod::Month)}) {
        if (name == text) {
            return period;
        }
    }
    return std::nullopt;
}

// Decimal digits only, leading zeros allowed.
std::optional<std::uint32_t> denialWindowOf(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint32_t seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        seconds = seconds * 10 + std::uint32_t(c - '0');
        if (seconds > zkv::StatisticsOptions::maxDenialWindow) {
            return std::nullopt;
        }
    }
    return seconds;
}

// Text from a log or a path as the terminal is to show it: a server named
// ESC ] 0 ; ... BEL must not retitle the window, clear it or recolour what
// follows. C0 controls but tab, DEL and C1 controls are shown as \xNN, the
// rest as it is, so that UTF-8 names stay readable. C1 comes two ways: as
// UTF-8 (C2 80 to C2 9F), a control to a UTF-8 terminal, whose two bytes are
// both shown so; and as a lone byte 0x80 to 0x9f outside any UTF-8 sequence,
// a control to an 8-bit terminal. A byte of that range inside other UTF-8
// text is part of a character, and passes with it.
std::string shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned char c) {
        constexpr char digits[] = "0123456789abcdef";
        out.append("\\x").push_back(digits[c >> 4]);
        out.push_back(digits[c & 0xf]);
    };
    std::size_t bad = 0; // unused: an ill-formed byte is shown on its own either way
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            escape(c);
            ++at;
        } else if (c < 0x80) {
            out.push_back(char(c));
            ++at;
        } else if (const std::size_t length = zkv::utf8SequenceLength(text, at, bad); length == 0) {
            if (c < 0xa0) {
                escape(c);
            } else {
                out.push_back(char(c));
            }
            ++at;
        } else if (c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0) {
            escape(c);
            escape(static_cast<unsigned char>(text[at + 1]));
            at += 2;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// Says what is wrong, then where the options are told: a usage line could
// name only some of them.
int usageError(const std::string& message) {
    std::cerr << programName << ": " << shown(message) << '\n' << tryHelp << '\n';
    return usage;
}

// 0 when `path` is a folder; else why not, as the system says it.
int folderError(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno;
    }
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The error's text, and after it the system's reason where the error carries
// one, as the window shows it beneath.
std::string errorText(const std::exception& error) {
    std::string text = error.what();
    if (const int reason = zkv::systemErrorOf(error)) {
        text.append(": ").append(std::generic_category().message(reason));
    }
    return text;
}

// Ctrl+C stops the job at its next look, which leaves no part of a report; a
// second one ends the program at once. SIGTERM and SIGHUP (a shutdown, a
// terminal closed) stop it the same way: on a file system without unnamed
// files the report being written has a hidden name that only the job can
// take back. One ignored from the start (nohup) stays ignored.
zkv::JobControl* interruptedJob = nullptr;
volatile std::sig_atomic_t stopSignal = 0; // the one that asked for the stop

void onStopSignal(int number) {
    if (interruptedJob->stopRequested()) {
        std::signal(number, SIG_DFL);
        std::raise(number);
        return;
    }
    stopSignal = number;
    interruptedJob->requestStop();
}

void stopOnSignals(zkv::JobControl& control) {
    interruptedJob = &control;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&action.sa_mask, number);
    }
    action.sa_flags = 0; // no restart: a question waiting at the terminal ends too
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (number != SIGINT && ::sigaction(number, nullptr, &before) == 0 &&
            before.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(number, &action, nullptr);
    }
}

// The exit status of a job that a signal stopped, as a shell reports a
// program the signal ended.
int stoppedStatus() {
    return 128 + (stopSignal != 0 ? int(stopSignal) : SIGINT);
}

// The job's stage and how far it is, redrawn on one line of a terminal every
// tenth of a second, and cleared when the object goes.
class ProgressLine {
public:
    ProgressLine(const zkv::JobControl& control, bool shown) : control_(control) {
        if (shown) {
            drawer_ = std::thread([this] { draw(); });
        }
    }
    ~ProgressLine() {
        if (!drawer_.joinable()) {
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        drawer_.join();
        if (drawn_) {
            std::cerr << "\r\033[K" << std::flush;
        }
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    static std::string text(const zkv::JobProgress& progress, std::size_t width) {
        std::string label;
        switch (progress.stage) {
        case zkv::JobStage::Reading:
            label = "Reading";
            break;
        case zkv::JobStage::Analysing:
            label = "Analysing";
            break;
        case zkv::JobStage::Writing:
            label = "Writing " + shown(progress.report);
            break;
        }
        const auto percent = int(progress.fraction * 100);
        constexpr std::size_t barWidth = 20;
        const auto filled = std::size_t(progress.fraction * double(barWidth));
        const std::string bar =
            " [" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] ";
        std::string line = label + bar + std::to_string(percent) + "%";
        // A line that wraps could not be redrawn in place.
        if (line.size() >= width) {
            line = label.substr(0, width > 6 ? width - 6 : 0) + " " + std::to_string(percent) + "%";
            line.resize(std::min(line.size(), width - 1));
        }
        return line;
    }

    void draw() {
        std::unique_lock lock(mutex_);
        std::string last;
        while (!changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) {
            winsize size{};
            const std::size_t width =
                ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                                  : 80;
            const std::string line = text(control_.progress(), width);
            if (line != last) {
                std::cerr << "\r" << line << "\033[K" << std::flush;
                last = line;
                drawn_ = true;
            }
        }
    }

    const zkv::JobControl& control_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool drawn_ = false;
    std::thread drawer_;
};

// Asks at a terminal; without one, existing reports are never overwritten.
bool mayOverwrite(const std::vector<std::string>& existing) {
    std::cerr << "Do you wish to overwrite the following files?\n\n";
    for (const std::string& path : existing) {
        std::cerr << shown(path) << '\n';
    }
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << "Not overwritten: use --force to replace them.\n";
        return false;
    }
    std::cerr << "[y/N] " << std::flush;
    std::string answer;
    // Ctrl+C ends the wait; the message that follows gets a line of its own.
    if (!std::getline(std::cin, answer) && interruptedJob->stopRequested()) {
        std::cerr << '\n';
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

int run(const Options& options) {
    const std::vector<std::string> logFiles(options.paths.begin(), options.paths.end() - 1);
    const std::string& outputDir = options.paths.back();
    if (outputDir.empty()) {
        throw zkv::CannotFindDirException(outputDir);
    }
    if (const int error = folderError(outputDir)) {
        throw zkv::CannotFindDirException(outputDir, error);
    }
    zkv::JobControl control;
    stopOnSignals(control);
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    zkv::AnalysisOptions analysisOptions = options.analysis;
    analysisOptions.control = &control;
    std::unique_ptr<const zkv::LogAnalyzer> made;
    {
        const ProgressLine line(control, showProgress);
        made = std::make_unique<const zkv::LogAnalyzer>(logFiles, outputDir, analysisOptions);
    }
    const zkv::LogAnalyzer& analyzer = *made;
    const zkv::ReportSet reports(analyzer, options.reports);
    const std::vector<std::string> existing = reports.existing();
    if (!existing.empty() && !options.force && !mayOverwrite(existing)) {
        control.throwIfStopped();
        return kept;
    }
    {
        const ProgressLine line(control, showProgress);
        reports.writeAll();
    }
    if (!options.quiet) {
        for (const zkv::ReportSet::Report& report : reports.reports()) {
            if (zkv::ReportSet::isWritten(report.kind)) {
                std::cout << shown(report.path) << '\n';
            }
        }
    }
    for (const std::string& warning : analyzer.warnings()) {
        std::cerr << programName << ": " << shown(warning) << '\n';
    }
    return written;
}

// The value of the option at argv[i], written after "=" or as the next
// argument (which is then taken); none when it is missing.
std::optional<std::string> optionValue(int argc, char** argv, int& i) {
    const std::string_view arg = argv[i];
    if (const std::size_t equals = arg.find('='); equals != std::string_view::npos) {
        return std::string(arg.substr(equals + 1));
    }
    if (i + 1 >= argc) {
        return std::nullopt;
    }
    return std::string(argv[++i]);
}

// Reads --from or --to at argv[i] into `bound`; a usage error's status when it is bad.
std::optional<int> takeRangeBound(int argc, char** argv, int& i, std::string_view option,
                                  std::optional<std::int64_t>& bound) {
    const std::optional<std::string> value = optionValue(argc, argv, i);
    const std::string form = " a date mm/dd/yyyy or \"mm/dd/yyyy hh:mm:ss\"";
    if (!value) {
        return usageError(std::string(option) + " needs a value:" + form);
    }
    bound = option == "--from" ? zkv::readRangeFrom(*value) : zkv::readRangeTo(*value);
    if (!bound && option == "--to" && zkv::rangeToEndsPastLastYear(*value)) {
        return usageError("--to \"" + *value +
                          "\" would end past the last year, 9999: give a time of that day, as "
                          "\"12/31/9999 23:59:59\"");
    }
    if (!bound) {
        return usageError(std::string(option) + " must be" + form + ", not \"" + *value + "\"");
    }
    return std::nullopt;
}

int runCommand(int argc, char** argv) {
    Options options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--help") {
            printHelp();
            return written;
        } else if (!optionsEnded && arg == "--version") {
            std::cout << programName << ' ' << ZKV_VERSION << '\n';
            return written;
        } else if (!optionsEnded && arg == "--force") {
            options.force = true;
        } else if (!optionsEnded && arg == "--quiet") {
            options.quiet = true;
        } else if (!optionsEnded && arg == "--safe-csv") {
            options.reports.csvCells = zkv::CsvCells::SpreadsheetSafe;
        } else if (!optionsEnded && arg == "--statistics") {
            options.analysis.statistics.enabled = true;
        } else if (!optionsEnded && arg == "--html") {
            options.analysis.statistics.enabled = true;
            options.analysis.htmlReport = true;
        } else if (!optionsEnded && (arg == "--period" || arg.starts_with("--period="))) {
            const std::optional<std::string> value = optionValue(argc, argv, i);
            if (!value) {
                return usageError("--period needs a value: hour, day, week or month");
            }
            const auto period = periodNamed(*value);
            if (!period) {
                return usageError("--period must be hour, day, week or month, not \"" + *value +
                                  "\"");
            }
            options.analysis.statistics.enabled = true;
            options.analysis.statistics.period = *period;
        } else if (!optionsEnded &&
                   (arg == "--denial-window" || arg.starts_with("--denial-window="))) {
            const std::optional<std::string> value = optionValue(argc, argv, i);
            const auto window = value ? denialWindowOf(*value) : std::nullopt;
            if (!window) {
                return usageError(
                    "--denial-window must be a whole number of seconds from 0 to 31536000" +
                    (value ? ", not \"" + *value + "\"" : std::string()));
            }
            options.analysis.statistics.enabled = true;
            options.analysis.statistics.denialWindow = *window;
        } else if (!optionsEnded && (arg == "--name" || arg.starts_with("--name="))) {
            const std::optional<std::string> value = optionValue(argc, argv, i);
            if (const std::string fault = zkv::reportNameFault(value.value_or(""));
                !fault.empty()) {
                return usageError("--name " + fault);
            }
            options.analysis.reportName = *value;
        } else if (!optionsEnded && (arg == "--reports" || arg.starts_with("--reports="))) {
            const std::optional<std::string> value = optionValue(argc, argv, i);
            if (!value || value->empty()) {
                return usageError(
                    "--reports needs a value: classic, statistics or html, comma-separated");
            }
            std::string unknown;
            const std::optional<zkv::ReportGroups> groups = reportGroupsListed(*value, unknown);
            if (!groups) {
                return usageError("--reports must name classic, statistics or html, not \"" +
                                  unknown + "\"");
            }
            options.reports.groups = *groups;
            options.reportsListed = true;
        } else if (!optionsEnded && (arg == "--from" || arg.starts_with("--from=") ||
                                     arg == "--to" || arg.starts_with("--to="))) {
            const bool from = arg.starts_with("--from");
            zkv::StatisticsOptions& statistics = options.analysis.statistics;
            if (const auto status = takeRangeBound(argc, argv, i, from ? "--from" : "--to",
                                                   from ? statistics.from : statistics.to)) {
                return *status;
            }
            statistics.enabled = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else {
            options.paths.push_back(arg);
        }
    }
    // As with cp, the last argument is the folder, for several logs too: one
    // that is missing is an error of the folder, as it is with one log.
    if (options.paths.empty()) {
        return usageError("missing LOGFILE and OUTDIR");
    }
    if (options.paths.size() == 1) {
        return usageError("missing OUTDIR after " + options.paths.front());
    }
    if (const zkv::StatisticsOptions& statistics = options.analysis.statistics;
        statistics.from && statistics.to && *statistics.from >= *statistics.to) {
        return usageError("--to must end after --from begins");
    }
    if (options.reportsListed) {
        // The list alone says what is written: each group listed brings what
        // it needs, and statistics no report needs are not computed.
        const zkv::ReportGroups& groups = options.reports.groups;
        options.analysis.statistics.enabled = groups.statistics || groups.html;
        options.analysis.htmlReport = groups.html;
    }
    try {
        return run(options);
    } catch (const zkv::JobCancelledException& stop) {
        std::cerr << programName << ": " << stop.what() << '\n';
        return stoppedStatus();
    } catch (const std::exception& error) {
        std::cerr << programName << ": " << shown(errorText(error)) << '\n';
        return failed;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int status = runCommand(argc, argv);
    // The list of written reports (and the help and the version) must reach
    // stdout too: on a full disk it would otherwise be lost without a word.
    errno = 0;
    if (!std::cout.flush() && status == written) {
        const zkv::CannotWriteFileException lost("standard output", errno);
        std::cerr << programName << ": " << errorText(lost) << '\n';
        return failed;
    }
    return status;
}
