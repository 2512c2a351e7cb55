// The error family's texts, and that every error of the analysis is caught as
// std::exception with `what` giving exactly the text.
#include "AnalysisTestSupport.h"
#include "CheckedAccess.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

// One thrown error: a name for the trace, the throwing action, and the expected "<class>: <text>".
struct ErrorCase {
    const char* name;
    std::function<void()> raise;
    std::string expected; // "<class>: <text>"
};

// Built once and shared by both loop tests below, so each case is checked for its class and text
// and also as std::exception.
const std::vector<ErrorCase>& errorCases() {
    static const std::vector<ErrorCase> cases = {
        {"empty directory", [] { throw CannotFindDirException(""); },
         "CannotFindDirException: No directory selected"},
        {"directory", [] { throw CannotFindDirException("C:\\out dir"); },
         "CannotFindDirException: Unable to open directory: C:\\out dir"},
        {"empty path", [] { throw CannotOpenFileException(""); },
         "CannotOpenFileException: No file selected"},
        {"path", [] { throw CannotOpenFileException("C:\\logs\\a 'b'.log"); },
         "CannotOpenFileException: Unable to open file: C:\\logs\\a 'b'.log"},
        {"path of one blank", [] { throw CannotOpenFileException(" "); },
         "CannotOpenFileException: Unable to open file:  "},
        {"write", [] { throw CannotWriteFileException("C:\\out/s_Summary.txt"); },
         "CannotWriteFileException: Unable to write file: C:\\out/s_Summary.txt"},
        {"format", [] { throw InvalidFileFormatException(); },
         "InvalidFileFormatException: Log file format is invalid.  Only ZKV report and ISV logs "
         "are supported.  Consult the README file for more information."},
        {"index", [] { throw InvalidIndexException("Alpha"); },
         "InvalidIndexException: No index to 'Alpha'"},
        {"index of empty name", [] { throw InvalidIndexException(""); },
         "InvalidIndexException: No index to ''"},
        {"missing data, line 1", [] { throw EventDataException(1); },
         "EventDataException: Missing data on line 1"},
        {"missing data, line 1000", [] { throw EventDataException(1000); },
         "EventDataException: Missing data on line 1000"},
        {"missing data, largest line", [] { throw EventDataException(4294967295u); },
         "EventDataException: Missing data on line 4294967295"},
        {"missing data, past 4 Gi lines",
         [] { throw EventDataException(std::uint64_t(4294967296u) * 5 + 1, "b.log"); },
         "EventDataException: Missing data on line 21474836481 of b.log"},
        {"IN details, past 4 Gi lines",
         [] { throw INEventDetailException(std::uint64_t(1) << 32); },
         "INEventDetailException: Unexpected IN event details on line 4294967296"},
        {"version, the largest line",
         [] { throw InvalidProductVersionException(UINT64_MAX, "a.log"); },
         "InvalidProductVersionException: Invalid product version formatting on line "
         "18446744073709551615 of a.log"},
        {"IN details, line 1", [] { throw INEventDetailException(1); },
         "INEventDetailException: Unexpected IN event details on line 1"},
        {"IN details, line 1000", [] { throw INEventDetailException(1000); },
         "INEventDetailException: Unexpected IN event details on line 1000"},
        {"version, line 1", [] { throw InvalidProductVersionException(1); },
         "InvalidProductVersionException: Invalid product version formatting on line 1"},
        {"version, line 1000", [] { throw InvalidProductVersionException(1000); },
         "InvalidProductVersionException: Invalid product version formatting on line 1000"},
        // 03/01/2026 00:00:00 and 04/01/2026 12:30:05, on the day count of counted time;
        // the logs from 02/01/2026 08:00:00 to 02/27/2026 23:59:58.
        {"no observed time in a range of one log",
         [] {
             // Times count seconds: day number times 86400 plus the time of day. 45005 is
             // 12:30:05, 28800 is 08:00:00 and 86398 is 23:59:58. The last argument, 1, gives "the
             // log covers".
             throw NoObservedTimeException(
                 2461101 * 86400LL, 2461132 * 86400LL + 45005,
                 std::pair(2461073 * 86400LL + 28800, 2461099 * 86400LL + 86398), 1);
         },
         "NoObservedTimeException: No observed time between 03/01/2026 00:00:00 and 04/01/2026 "
         "12:30:05; the log covers 02/01/2026 08:00:00 \u2013 02/27/2026 23:59:58"},
        {"no observed time from a date on in several logs",
         [] {
             // An empty end turns "between ... and ..." into "from ... on". A count of 3 gives the
             // plural "the logs cover".
             throw NoObservedTimeException(
                 2461101 * 86400LL, std::nullopt,
                 std::pair(2461073 * 86400LL + 28800, 2461099 * 86400LL + 86398), 3);
         },
         "NoObservedTimeException: No observed time from 03/01/2026 00:00:00 on; the logs cover "
         "02/01/2026 08:00:00 \u2013 02/27/2026 23:59:58"},
        {"no observed time before a date in a log without dated events",
         [] { throw NoObservedTimeException(std::nullopt, 2461101 * 86400LL, std::nullopt, 1); },
         "NoObservedTimeException: No observed time before 03/01/2026 00:00:00; the log holds no "
         "dated event"},
        {"no observed time in logs without dated events",
         [] { throw NoObservedTimeException(std::nullopt, 2461101 * 86400LL, std::nullopt, 2); },
         "NoObservedTimeException: No observed time before 03/01/2026 00:00:00; the logs hold no "
         "dated event"},
        {"subscript",
         [] {
             // Two elements, so index 2 is one past the end.
             std::vector<int> v(2);
             at(v, 2);
         },
         test::subscriptError},
        {"subscript of empty",
         [] {
             // An empty string has no position 0 to read.
             const std::string s;
             at(s, 0);
         },
         test::subscriptError},
        {"first byte of empty text", [] { withoutFirstByte(""); }, test::stringPositionError},
    };
    return cases;
}

// Class and text are compared in one string, so either one being wrong fails the case.
TEST(ErrorFamily, EachErrorHasItsClassAndExactText) {
    for (const ErrorCase& row : errorCases()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test::raisedBy(row.raise), row.expected);
    }
}

// Checks the same cases through the base class alone, with what() giving the text without the
// class prefix.
TEST(ErrorFamily, EveryErrorIsCaughtAsStdExceptionWithWhatTheText) {
    for (const ErrorCase& row : errorCases()) {
        SCOPED_TRACE(row.name);
        // Cuts at the first ": ", which ends the class name. This keeps later colons in the text,
        // as in "Unable to open file: ...", and turns the out_of_range entries into their bare
        // library text.
        const std::string text = row.expected.substr(row.expected.find(": ") + 2);
        // Set only in the handler, so a case that throws nothing fails the check below.
        bool caught = false;
        try {
            row.raise();
        } catch (const std::exception& e) {
            caught = true;
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_TRUE(caught);
    }
}

// The copy must own its text: its what() is read after the original is deleted.
TEST(ErrorFamily, CopiesKeepTheirTextAfterTheOriginalIsGone) {
    auto* original = new EventDataException(12);
    const EventDataException copy(*original);
    delete original;
    EXPECT_STREQ(copy.what(), "Missing data on line 12");
}

TEST(CheckedAccess, InRangeReadsReturnTheElementAndTheRest) {
    std::vector<int> values{4, 5};
    EXPECT_EQ(at(values, 1), 5);
    // at returns a reference, since assigning through it changes the vector.
    at(values, 0) = 9;
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(withoutFirstByte("(3"), "3");
    // A single byte leaves the empty text and does not throw.
    EXPECT_EQ(withoutFirstByte("("), "");
}

} // namespace
} // namespace zkv
