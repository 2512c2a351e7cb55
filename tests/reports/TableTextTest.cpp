// Table files and the text of durations: the line layout of writeTable in both
// its forms, the spreadsheet-safe cells, and durationText against the date
// library's own output operator.
#include "CsvCell.h"
#include "DurationText.h"
#include "Table.h"
#include "TestFiles.h"

#include <cstdint>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace zkv::test {
namespace {

// One layout case: the rows given to TextTable, the separator placed between cells, and the exact
// bytes expected, with CR LF after every row including the last.
struct TableCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string_view separator;
    std::string_view expected;
};

// Each case goes through both the stream form and the file form of writeTable, so the two must
// produce identical bytes. The empty table yields zero bytes, not a lone line end.
const TableCase tableCases[] = {
    {"no rows give an empty file", {}, ",", ""},
    {"header only gives one line",
     {{"Date/Time", "a Licenses in use"}},
     ",",
     "Date/Time,a Licenses in use\r\n"},
    {"rows of different lengths get no filler cells",
     {{"h1", "h2", "h3"}, {"x"}, {"y", "z"}},
     ",",
     "h1,h2,h3\r\nx\r\ny,z\r\n"},
    {"an empty row is an empty line", {{"h"}, {}, {"v"}}, ",", "h\r\n\r\nv\r\n"},
    {"empty cells keep their separators", {{"", "", ""}}, ",", ",,\r\n"},
    {"cells are never quoted or escaped",
     {{"a,b", "\"q\"", "line\nbreak"}},
     ",",
     "a,b,\"q\",line\nbreak\r\n"},
    {"the separator is written as given", {{"a", "b", "c"}}, "; ", "a; b; c\r\n"},
};

TEST(WriteTable, LaysOutOneLinePerRowInBothForms) {
    for (const TableCase& c : tableCases) {
        SCOPED_TRACE(c.name);
        const TextTable table(c.rows);
        std::ostringstream stream;
        writeTable(stream, table, c.separator);
        EXPECT_EQ(stream.str(), c.expected);

        // A fresh scratch directory for each case keeps one case's file from being read back by
        // the next.
        const ScratchDir dir;
        writeTable(dir / "table.csv", table, c.separator);
        EXPECT_EQ(readFile(dir / "table.csv"), c.expected);
    }
}

TEST(WriteTable, ReplacesAnExistingFileInFull) {
    const ScratchDir dir;
    const std::string path = dir / "table.csv";
    // The old content is more than 5000 bytes longer than the new header line. Any bytes left past
    // the new end, as writing in place without truncating would leave them, would show in the
    // read-back.
    writeFile(path, std::string(5000, 'x') + "\r\nold,row\r\n");
    const TextTable header(
        std::vector<std::vector<std::string>>{{"User", "a Duration (HH:MM:SS)"}});
    writeTable(path, header, ",");
    EXPECT_EQ(readFile(path), "User,a Duration (HH:MM:SS)\r\n");
}

// appendSafeCell prefixes an apostrophe when the cell starts with =, +, - or @ and is not a plain
// signed decimal like -12 or -3.25. It then wraps the cell in double quotes if it holds the
// separator, a quote, LF or CR, and doubles the inner quotes. Example: =HYPERLINK("x") becomes
// '=HYPERLINK(""x"") inside quotes.
TEST(SafeCell, MakesTextOfWhatCouldRunAsAFormulaAndKeepsOneCell) {
    const struct {
        const char* name;
        std::string_view cell;
        std::string_view expected;
        // Defaults to a comma. Only the last two cases switch to a semicolon, which shows that
        // only the separator in use forces quoting.
        std::string_view separator = ",";
    } cases[] = {
        {"an empty cell", "", ""},
        {"a name", "cad_modeler", "cad_modeler"},
        {"=", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"= alone", "=", "'="},
        {"+ before a name", "+ann", "'+ann"},
        {"- before a sum", "-2+3", "'-2+3"},
        {"@", "@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"- alone", "-", "'-"},
        {"a negative duration", "-00:01:30", "'-00:01:30"},
        {"a negative number stays a number", "-12", "-12"},
        {"a signed number stays a number", "+2", "+2"},
        {"a signed fraction stays a number", "-3.25", "-3.25"},
        {"a fraction", "26.4", "26.4"},
        {"a point without digits after it", "-1.", "'-1."},
        {"a point without digits before it", "-.5", "'-.5"},
        {"an exponent", "-1e5", "'-1e5"},
        {"digits after a sign and a space", "- 1", "'- 1"},
        {"only the first byte counts", "a=b", "a=b"},
        {"a space first", " =1", " =1"},
        {"a separator is quoted", "a,b", "\"a,b\""},
        {"the quote goes inside the double quotes", "-eve,=1+1", "\"'-eve,=1+1\""},
        {"double quotes are doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"a line break is quoted", "line\nbreak", "\"line\nbreak\""},
        {"a CR is quoted", "cr\rhere", "\"cr\rhere\""},
        {"another separator's text is not", "a,b", "a,b", ";"},
        {"that separator is", "a;b", "\"a;b\"", ";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix checks that both functions append to what the string already holds rather
        // than replacing it.
        std::string out = "kept|";
        appendSafeCell(c.cell, c.separator, out);
        EXPECT_EQ(out, "kept|" + std::string(c.expected));
        std::string plain = "kept|";
        // In Plain mode the cell passes through byte for byte, even when it holds separators,
        // quotes or line breaks.
        appendCell(c.cell, CsvCells::Plain, c.separator, plain);
        EXPECT_EQ(plain, "kept|" + std::string(c.cell));
    }
}

TEST(WriteTable, WritesSafeCellsOnlyWhenAsked) {
    const TextTable table(std::vector<std::vector<std::string>>{
        {"User", "=cad Duration (HH:MM:SS)"}, {"-eve,=1+1", "-00:10:00"}, {"ann", "-12"}});
    for (const bool safe : {false, true}) {
        SCOPED_TRACE(safe ? "safe" : "plain");
        const CsvCells cells = safe ? CsvCells::SpreadsheetSafe : CsvCells::Plain;
        // Safe mode changes the header cell, the name holding a comma and the negative duration.
        // The -12 stays a number and reads the same in both modes.
        const std::string expected =
            safe ? "User,'=cad Duration (HH:MM:SS)\r\n\"'-eve,=1+1\",'-00:10:00\r\nann,-12\r\n"
                 : "User,=cad Duration (HH:MM:SS)\r\n-eve,=1+1,-00:10:00\r\nann,-12\r\n";
        std::ostringstream stream;
        writeTable(stream, table, ",", cells);
        EXPECT_EQ(stream.str(), expected);
        const ScratchDir dir;
        writeTable(dir / "table.csv", table, ",", nullptr, cells);
        EXPECT_EQ(readFile(dir / "table.csv"), expected);
    }
}

// Hours keep counting past 24 and widen past two digits, while minutes and seconds always take two
// digits. A negative value gets one leading minus. Example: 90061 s is 25 h (90000), 1 min (60)
// and 1 s, so 25:01:01.
TEST(DurationText, WritesSignHoursMinutesAndSeconds) {
    const struct {
        const char* name;
        std::int64_t seconds;
        const char* expected;
    } cases[] = {
        {"zero", 0, "00:00:00"},
        {"59 seconds", 59, "00:00:59"},
        {"one hour", 3600, "01:00:00"},
        {"24 hours stay hours", 86400, "24:00:00"},
        {"100 hours need three digits", 360000, "100:00:00"},
        {"minus 90 seconds", -90, "-00:01:30"},
        {"1 day, 1 hour, 1 minute and 1 second", 90061, "25:01:01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(durationText(c.seconds), c.expected);
    }
}

// durationText formats by itself for speed; it must print what the library prints.
TEST(DurationText, AgreesWithTheDateLibrary) {
    // Values sit on either side of each width change: 59/60 and 599/600 for minutes, 3599/3600 for
    // hours, 35999/36000 where hours reach two digits, and 359999/360000 where they reach three,
    // plus very large counts.
    const std::int64_t magnitudes[] = {
        0,     1,      9,      10,      59,      60,        61,         599,
        600,   3599,   3600,   3601,    35999,   36000,     86399,      86400,
        90061, 359999, 360000, 3599999, 3600000, 123456789, 9876543210, 9000000000000};
    for (const std::int64_t magnitude : magnitudes) {
        // Each magnitude is also checked negated, so zero is checked twice.
        for (const std::int64_t seconds : {magnitude, -magnitude}) {
            SCOPED_TRACE(seconds);
            std::ostringstream library;
            // The reference text comes from the library's stream operator for a seconds duration.
            library << boost::posix_time::seconds(seconds);
            EXPECT_EQ(durationText(seconds), library.str());
        }
    }
}

} // namespace
} // namespace zkv::test
