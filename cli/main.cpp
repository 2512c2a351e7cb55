// zkvlogreader-cli: the window's generate command without a window, for batch
// runs. Exit status: 0 written, 1 error, 2 usage, 3 existing reports kept.
#include "Errors.h"
#include "LogAnalyzer.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* programName = "zkvlogreader-cli";
constexpr const char* usageLine = "usage: zkvlogreader-cli [--force] [--quiet] LOGFILE OUTDIR";

enum Status { written = 0, failed = 1, usage = 2, kept = 3 };

struct Options {
    bool force = false;
    bool quiet = false;
    std::vector<std::string> paths;
};

void printHelp() {
    std::cout << usageLine << "\n\n"
              << "Analyses one ZKV report log or ISV debug log and writes its reports into\n"
              << "OUTDIR, which must exist.\n\n"
              << "  --force    overwrite existing reports without asking\n"
              << "  --quiet    do not list the written reports\n"
              << "  --help     show this help\n"
              << "  --version  show the version\n\n"
              << "Exit status: 0 reports written, 1 error, 2 usage error, 3 existing\n"
              << "reports left in place.\n";
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Asks at a terminal; without one, existing reports are never overwritten.
bool mayOverwrite(const std::string& existing) {
    std::cerr << "Do you wish to overwrite the following files?\n\n" << existing;
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << "Not overwritten: use --force to replace them.\n";
        return false;
    }
    std::cerr << "[y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

int run(const Options& options) {
    const std::string& logFile = options.paths[0];
    const std::string& outputDir = options.paths[1];
    if (outputDir.empty() || !isDirectory(outputDir)) {
        throw zkv::CannotFindDirException(outputDir);
    }
    const zkv::LogAnalyzer analyzer(logFile, outputDir);
    std::string existing;
    analyzer.listExistingReports(existing);
    if (!existing.empty() && !options.force && !mayOverwrite(existing)) {
        return kept;
    }
    analyzer.writeReports();
    if (!options.quiet) {
        const auto& files = analyzer.outputFiles();
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i != 1) { // the all-event-data path is named but never written
                std::cout << files[i] << '\n';
            }
        }
    }
    for (const std::string& warning : analyzer.warnings()) {
        std::cerr << programName << ": " << warning << '\n';
    }
    return written;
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
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::cerr << programName << ": unknown option " << arg << '\n' << usageLine << '\n';
            return usage;
        } else {
            options.paths.push_back(arg);
        }
    }
    if (options.paths.size() != 2) {
        std::cerr << usageLine << '\n';
        return usage;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << programName << ": " << error.what() << '\n';
        return failed;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int status = runCommand(argc, argv);
    // The list of written reports (and the help and the version) must reach
    // stdout too: on a full disk it would otherwise be lost without a word.
    if (!std::cout.flush() && status == written) {
        std::cerr << programName << ": " << zkv::CannotWriteFileException("standard output").what()
                  << '\n';
        return failed;
    }
    return status;
}
