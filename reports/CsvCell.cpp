/*
 * Writes one report cell into a line of CSV text. The cell is quoted when it holds a quote, CR, LF
 * or the separator, with inner quotes doubled. An apostrophe goes in front of cells a spreadsheet
 * could run as a formula: those starting with = or @, or with + or - when not a plain number.
 */
#include "CsvCell.h"

#include <array>

namespace zkv {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits, optionally with a sign before and a fraction after them.
bool isPlainNumber(std::string_view cell) {
    // For example, "-12.5" and "7" are plain numbers, while "+", "1." and "-1e3" are not, so the
    // last three get the apostrophe.
    std::size_t at = 0;
    if (at < cell.size() && (cell[at] == '+' || cell[at] == '-')) {
        ++at;
    }
    const std::size_t digits = at;
    while (at < cell.size() && isDigit(cell[at])) {
        ++at;
    }
    if (at == digits) {
        return false;
    }
    if (at < cell.size() && cell[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < cell.size() && isDigit(cell[at])) {
            ++at;
        }
        if (at == fraction) {
            return false;
        }
    }
    return at == cell.size();
}

// The bytes a cell between commas is quoted for, the reports' one separator.
constexpr std::array<bool, 256> quotedBetweenCommas = [] {
    std::array<bool, 256> quoted{};
    for (const char c : {'"', '\r', '\n', ','}) {
        quoted[std::uint8_t(c)] = true;
    }
    return quoted;
}();

// Every byte of every cell passes here: one look-up each, not a search.
bool needsQuotes(std::string_view cell, std::string_view separator) {
    // Comma is the separator the reports use, so it gets a single table look-up per byte. Any
    // other separator falls back to searching.
    if (separator == ",") {
        for (const char c : cell) {
            if (quotedBetweenCommas[std::uint8_t(c)]) {
                return true;
            }
        }
        return false;
    }
    // With an empty separator, only a quote, CR or LF causes quoting.
    return cell.find_first_of("\"\r\n") != std::string_view::npos ||
           (!separator.empty() && cell.find(separator) != std::string_view::npos);
}

bool mayRunAsFormula(std::string_view cell) {
    if (cell.empty()) {
        return false;
    }
    switch (cell.front()) {
    case '=':
    case '@':
        return true;
    case '+':
    case '-':
        return !isPlainNumber(cell);
    default:
        return false;
    }
}

} // namespace

void appendSafeCell(std::string_view cell, std::string_view separator, std::string& out) {
    const bool quoted = needsQuotes(cell, separator);
    if (quoted) {
        out.push_back('"');
    }
    // The apostrophe comes after the opening quote, so it stays inside the cell's content.
    if (mayRunAsFormula(cell)) {
        out.push_back('\'');
    }
    if (!quoted) {
        out.append(cell);
        return;
    }
    // Each inner quote is doubled; for example, a"b becomes "a""b".
    for (const char c : cell) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

} // namespace zkv
