// zkvloggen: writes a synthetic log of a busy license server for benchmarks,
// whole or rotated into parts as a server keeps it.
// Exit status: 0 written, 1 a file could not be written, 2 usage.
#include "LogGenerator.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using zkv::bench::GeneratedFormat;
using zkv::bench::LogOptions;
using zkv::bench::LogShape;

// Shown in full after every usage error, and alone for --help.
constexpr const char* usageText =
    "usage: zkvloggen [--format report|isv] (--size N[K|M|G] | --lines N | --days N)\n"
    "                 [--seed N] [--never-checked-in | --many-names] [--rhythm]\n"
    "                 [--rotate N] [--stats] OUTPUT\n"
    "\n"
    "Writes a synthetic report log or ISV debug log to OUTPUT (- for standard\n"
    "output). The same options give the same bytes. Sizes count decimal units:\n"
    "1M is 1000000 bytes; the log ends with the line that reaches the size.\n"
    "With several targets the log ends at the first reached.\n"
    "\n"
    "  --format F          report (default) or isv\n"
    "  --size N            target size in bytes, with an optional K, M or G\n"
    "  --lines N           exact number of lines\n"
    "  --days N            the log ends with the last line of its N-th day\n"
    "  --seed N            seed of the pseudo-random choices (default 1)\n"
    "  --never-checked-in  no checkout is ever checked in, the server never stops\n"
    "  --many-names        100 000 users and 2 000 products\n"
    "  --rhythm            a working week from Monday 03/02/2026: busy working\n"
    "                      hours, quiet nights and weekends, a batch account at\n"
    "                      night, every fourth week busier, retries of refused\n"
    "                      checkouts, sessions left out overnight\n"
    "  --rotate N          cut the log into N equal shares of its target, as a\n"
    "                      server rotates it (a target in days at 06:25):\n"
    "                      OUTPUT (the newest, ending inside one more line,\n"
    "                      still being written), OUTPUT.1, then OUTPUT.2.gz and\n"
    "                      on, gzip-compressed; a report log's later parts begin\n"
    "                      with its header line. Older parts beyond N go.\n"
    "  --stats             print what was written to standard error\n";

// Digits with an optional decimal unit; false for anything else.
bool parseCount(std::string_view text, std::uint64_t& value) {
    std::uint64_t unit = 1;
    if (!text.empty()) {
        // A trailing unit letter is removed only when it is K, M or G, in either case. Any other
        // last character stays and fails the digit check below.
        switch (text.back()) {
        case 'K':
        case 'k':
            unit = 1000;
            break;
        case 'M':
        case 'm':
            unit = 1000 * 1000;
            break;
        case 'G':
        case 'g':
            unit = 1000 * 1000 * 1000;
            break;
        default:
            break;
        }
        if (unit != 1) {
            text.remove_suffix(1);
        }
    }
    // A bare unit such as "M" leaves no digits and is refused. At most 12 digits are allowed
    // before the unit is applied.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + std::uint64_t(c - '0');
    }
    // For example, "100M" gives unit 1 000 000 and digits 100, so the value is 100 000 000. "1.5M"
    // fails at the '.'. "0" is accepted as 0.
    value *= unit;
    return true;
}

int usageError(const std::string& message) {
    std::cerr << "zkvloggen: " << message << "\n" << usageText;
    // Returning 2 lets main write "return usageError(...)".
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    LogOptions options;
    bool printStats = false;
    std::uint64_t parts = 0;
    std::string output;
    // Arguments are read left to right, and each check returns at the first fault.
    // --never-checked-in and --many-names both set the shape, so the later one wins.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and moves i past it; false when the
        // option is the last argument.
        const auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help") {
            std::cout << usageText;
            return 0;
        } else if (arg == "--format") {
            if (!value(text) || (text != "report" && text != "isv")) {
                return usageError("--format takes report or isv");
            }
            options.format =
                text == "report" ? GeneratedFormat::ReportLog : GeneratedFormat::IsvLog;
        } else if (arg == "--size") {
            if (!value(text) || !parseCount(text, options.targetBytes)) {
                return usageError("--size takes a number of bytes, such as 100M");
            }
        } else if (arg == "--lines") {
            if (!value(text) || !parseCount(text, options.targetLines)) {
                return usageError("--lines takes a number of lines");
            }
        } else if (arg == "--days") {
            std::uint64_t days = 0;
            // The range of 1 to 100000 keeps the cast to uint32_t exact.
            if (!value(text) || !parseCount(text, days) || days == 0 || days > 100000) {
                return usageError("--days takes a number of days, 1 to 100000");
            }
            options.targetDays = std::uint32_t(days);
        } else if (arg == "--rotate") {
            if (!value(text) || !parseCount(text, parts) || parts == 0 ||
                parts > zkv::bench::maxParts) {
                return usageError("--rotate takes a number of parts, 1 to 1000");
            }
        } else if (arg == "--rhythm") {
            options.rhythm = true;
        } else if (arg == "--seed") {
            // Any seed is accepted, 0 included.
            if (!value(text) || !parseCount(text, options.seed)) {
                return usageError("--seed takes a number");
            }
        } else if (arg == "--never-checked-in") {
            options.shape = LogShape::NeverCheckedIn;
        } else if (arg == "--many-names") {
            options.shape = LogShape::ManyNames;
        } else if (arg == "--stats") {
            printStats = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (output.empty()) {
            output = arg;
        } else {
            return usageError("one output only");
        }
    }
    if (output.empty()) {
        return usageError("no output named");
    }
    // A target given as 0, such as "--size 0", counts as no target at all.
    if (options.targetBytes == 0 && options.targetLines == 0 && options.targetDays == 0) {
        return usageError("give --size, --lines or --days");
    }
    // Checked after parsing, so it applies whichever of the two options comes first.
    if (options.rhythm && options.shape == LogShape::NeverCheckedIn) {
        return usageError("--rhythm needs checkins: not with --never-checked-in");
    }
    if (parts > 0) {
        // writeRotatedLog names and writes the files itself, so standard output cannot be the
        // target.
        if (output == "-") {
            return usageError("--rotate writes files: name one");
        }
        try {
            const zkv::bench::LogStats stats =
                zkv::bench::writeRotatedLog(options, std::uint32_t(parts), output);
            if (printStats) {
                std::cerr << zkv::bench::statsText(stats);
            }
        } catch (const std::exception& error) {
            // A file that cannot be written is reported through an exception here, and ends the
            // run with status 1.
            std::cerr << "zkvloggen: " << error.what() << "\n";
            return 1;
        }
        return 0;
    }

    const bool toStdout = output == "-";
    // Binary mode writes the generated bytes unchanged.
    std::FILE* file = toStdout ? stdout : std::fopen(output.c_str(), "wb");
    if (file == nullptr) {
        std::cerr << "zkvloggen: cannot open " << output << "\n";
        return 1;
    }
    bool ok = true;
    zkv::bench::LogStats stats;
    try {
        stats = zkv::bench::generateLog(options, [&](std::string_view block) {
            // Blocks are written as the generator makes them. After the first short write, ok
            // stays false and the && skips every later fwrite, while generation still runs to the
            // end.
            ok = ok && std::fwrite(block.data(), 1, block.size(), file) == block.size();
        });
    } catch (const std::exception& error) {
        std::cerr << "zkvloggen: " << error.what() << "\n";
        ok = false;
    }
    // Standard output is only flushed, never closed. A file is closed, which writes its buffered
    // data and can fail, for example on a full disk. The close runs even when an earlier write
    // already failed.
    ok = (toStdout ? std::fflush(file) : std::fclose(file)) == 0 && ok;
    if (!ok) {
        std::cerr << "zkvloggen: cannot write " << output << "\n";
        return 1;
    }
    // Statistics are printed only after the whole log was written.
    if (printStats) {
        std::cerr << zkv::bench::statsText(stats);
    }
    return 0;
}
