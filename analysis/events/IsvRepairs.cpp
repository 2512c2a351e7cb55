/*
 * Repairs ISV token rows in place so their tokens fall where the ISV record layouts expect them.
 * normalizeIsvLine picks the repairs by the word at the kind column and runs them in an order each
 * relies on: removals first, then the version strip, the user@host split and, for OUT and IN, the
 * inserted count.
 */
#include "IsvRepairs.h"

#include "CheckedAccess.h"
#include "Errors.h"

#include <iterator>

namespace zkv {
namespace {

using Offset = Tokens::difference_type;

Offset offset(std::size_t position) {
    return static_cast<Offset>(position);
}

} // namespace

// Throws with the 1-based line number unless the token begins with 'v'; "v2.1" becomes "2.1".
void stripVersionPrefix(Tokens& row, std::size_t position, std::uint64_t lineIndex) {
    std::string_view& token = at(row, position);
    if (!beginsWith(token, 'v')) {
        throw InvalidProductVersionException(lineIndex + 1);
    }
    token.remove_prefix(1);
}

void dropInDetails(Tokens& row) {
    if (!beginsWith(at(row, 4), '(')) {
        return;
    }
    // Removes tokens 4 through the first one from 4 on that holds ')', e.g. "(a" and "b)" both go;
    // with no ')' at all the row stays.
    for (std::size_t j = 4; j < row.size(); ++j) {
        if (contains(row[j], ')')) {
            row.erase(row.begin() + 4, row.begin() + offset(j) + 1);
            return;
        }
    }
}

void checkInDetails(const Tokens& row, std::uint64_t lineIndex) {
    if (contains(at(row, 4), '(')) {
        throw INEventDetailException(lineIndex + 1);
    }
}

void dropNoGood(Tokens& row) {
    if (at(row, 5) == "no" && at(row, 6) == "good") {
        row.erase(row.begin() + 5, row.begin() + 7);
    }
}

// Erasing and then reinserting at u keeps the row's length, so h indexes the final row: the user
// lands at u, the host at h.
void splitUserHost(Tokens& row, const RecordLayout& layout, Tokens& parts) {
    const std::size_t u = at(layout, 5);
    const std::size_t h = at(layout, 6);
    splitText('@', at(row, u), parts);
    row.erase(row.begin() + offset(u));
    row.insert(row.begin() + offset(u), at(parts, 0));
    row.insert(row.begin() + offset(h), at(parts, 1));
}

void insertCount(Tokens& row) {
    std::string_view count = "1";
    // A count such as "(3 licenses)" splits into "(3" and "licenses)"; the token before loses its
    // first byte to give "3".
    for (std::size_t k = 8; k < row.size(); ++k) {
        if (contains(row[k], "licenses)")) {
            count = withoutFirstByte(row[k - 1]);
            break;
        }
    }
    row.insert(row.begin() + offset(9), count);
}

void normalizeIsvLine(Tokens& row, std::uint64_t lineIndex, const RecordLayouts& layouts,
                      Tokens& scratch) {
    if (row.size() <= layouts.kindColumn) {
        return;
    }
    std::string_view& word = row[layouts.kindColumn];
    if (word == "OUT:") {
        word = "OUT";
        stripVersionPrefix(row, 5, lineIndex);
        splitUserHost(row, layouts.outLayout, scratch);
        insertCount(row);
    } else if (word == "IN:") {
        dropInDetails(row);
        // Runs after dropInDetails, so only a '(' that survived, such as one whose group never
        // closes, raises the error.
        checkInDetails(row, lineIndex);
        row[layouts.kindColumn] = "IN";
        stripVersionPrefix(row, 5, lineIndex);
        splitUserHost(row, layouts.inLayout, scratch);
        insertCount(row);
    } else if (word == "DENIED:") {
        // Removing "no good" brings the version to position 6.
        dropNoGood(row);
        row[layouts.kindColumn] = "DENY";
        stripVersionPrefix(row, 6, lineIndex);
        splitUserHost(row, layouts.denyLayout, scratch);
    } else if (word == "Server") {
        word = "START";
    } else if (word == "Shutdown") {
        word = "SHUTDOWN";
    }
}

} // namespace zkv
