// The repairs that bring one ISV token row into the ISV record layouts, each
// on its own, with the errors they raise. Rows are written as lines and split
// at blanks, as the analysis does.
#include "IsvRepairs.h"

#include "AnalysisTestSupport.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::raisedBy;

using Repair = std::function<void(Tokens&)>;

// One row of a repair's table: the blank-separated line fed to the repair, and either the repaired
// row joined by blanks or the text of the error it raises.
struct RepairCase {
    const char* name;
    std::string line;
    std::string expected; // the row joined by blanks, or the error
};

// Tokens are joined by single blanks, so an empty token shows as two blanks in a row, as in "p
// x".
std::string joined(const Tokens& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
        text.append(i ? " " : "").append(row[i]);
    }
    return text;
}

// Each line is split at blanks into a fresh row and repaired in place. test::raisedBy reports
// "nothing raised" when the repair throws nothing, and only then is the joined row compared.
void checkRepair(const Repair& repair, const std::vector<RepairCase>& cases) {
    for (const RepairCase& row : cases) {
        SCOPED_TRACE(row.name);
        Tokens tokens;
        splitText(' ', row.line, tokens);
        const std::string raised = raisedBy([&] { repair(tokens); });
        EXPECT_EQ(raised == "nothing raised" ? joined(tokens) : raised, row.expected);
    }
}

// Built once for the ISV format and shared by the tests below that need its layouts.
const RecordLayouts isv = setRecordLayouts(LogFormat::IsvLog);

TEST(IsvRepairs, StripVersionPrefix) {
    const Repair atFive = [](Tokens& row) { stripVersionPrefix(row, 5, 41); };
    checkRepair(atFive,
                {
                    {"v removed", "d t g OUT: p v1.0 x", "d t g OUT: p 1.0 x"},
                    {"only the first v", "d t g OUT: p vv2", "d t g OUT: p v2"},
                    {"bare v leaves an empty version", "d t g OUT: p v x", "d t g OUT: p  x"},
                    {"no v", "d t g OUT: p 1.0 x",
                     "InvalidProductVersionException: Invalid product version formatting "
                     "on line 42"},
                    {"capital V", "d t g OUT: p V1.0",
                     "InvalidProductVersionException: Invalid product version formatting "
                     "on line 42"},
                    {"empty quoted version", "d t g OUT: p \"\" x",
                     "InvalidProductVersionException: Invalid product version formatting "
                     "on line 42"},
                    {"version beyond the end", "d t g OUT: p", test::subscriptError},
                });
}

// Token 4 is the first after "IN:". A group opening there is removed up to and including the token
// that holds ")", so "(a b)c p" loses two tokens. A group that never closes leaves the row as it
// was.
TEST(IsvRepairs, DropInDetails) {
    checkRepair(dropInDetails,
                {
                    {"one token holding both parentheses", "d t g IN: (INACTIVE) p v1 x u@h",
                     "d t g IN: p v1 x u@h"},
                    {"group over two tokens", "d t g IN: (USER CLOSED) p v1", "d t g IN: p v1"},
                    {"group over three tokens", "d t g IN: (a b c) p", "d t g IN: p"},
                    {"closing parenthesis inside a token", "d t g IN: (a b)c p", "d t g IN: p"},
                    {"only the first group", "d t g IN: (a) (b) p", "d t g IN: (b) p"},
                    {"never closed: nothing removed", "d t g IN: (a b p v1", "d t g IN: (a b p v1"},
                    {"token 4 not opening a group", "d t g IN: p(x) v1", "d t g IN: p(x) v1"},
                    {"group is the whole rest", "d t g IN: (a b)", "d t g IN:"},
                    {"fewer than 5 tokens", "d t g IN:", test::subscriptError},
                });
}

TEST(IsvRepairs, CheckInDetails) {
    const Repair check = [](const Tokens& row) { checkInDetails(row, 999); };
    const std::string detailError =
        "INEventDetailException: Unexpected IN event details on line 1000";
    // An opening parenthesis anywhere in token 4 raises the error; a closing one alone does not.
    checkRepair(check,
                {
                    {"plain product", "d t g IN: p v1", "d t g IN: p v1"},
                    {"closing parenthesis alone is fine", "d t g IN: p) v1", "d t g IN: p) v1"},
                    {"unclosed group", "d t g IN: (a b", detailError},
                    {"parenthesis inside the product", "d t g IN: p(x v1", detailError},
                    {"fewer than 5 tokens", "d t g IN:", test::subscriptError},
                });
}

// Tokens 5 and 6 are removed only when they are exactly "no" and "good" in lower case. A row needs
// 6 tokens, and 7 once token 5 is "no".
TEST(IsvRepairs, DropNoGood) {
    checkRepair(
        dropNoGood,
        {
            {"no good removed", "d t g DENIED: r no good p v1", "d t g DENIED: r p v1"},
            {"no good at the end", "d t g DENIED: r no good", "d t g DENIED: r"},
            {"no without good", "d t g DENIED: r no bad p", "d t g DENIED: r no bad p"},
            {"case differs", "d t g DENIED: r No good p", "d t g DENIED: r No good p"},
            {"good no", "d t g DENIED: r good no p", "d t g DENIED: r good no p"},
            {"no good one place later", "d t g DENIED: r x no good", "d t g DENIED: r x no good"},
            {"six tokens without no", "d t g DENIED: r p", "d t g DENIED: r p"},
            {"fewer than 6 tokens", "d t g DENIED: r", test::subscriptError},
            {"no at 5 and fewer than 7 tokens", "d t g DENIED: r no", test::subscriptError},
        });
}

// `parts` is scratch shared across rows. For a checkout, the user@host token is at index 7
// ("ann@ws1" in "d t g OUT p 1 x ann@ws1"). It is split into two tokens and the rest move up one
// place. A missing user, host or "@" raises the subscript error.
TEST(IsvRepairs, SplitUserHost) {
    Tokens parts;
    const Repair checkout = [&](Tokens& row) { splitUserHost(row, isv.outLayout, parts); };
    checkRepair(
        checkout,
        {
            {"user and host", "d t g OUT p 1 x ann@ws1", "d t g OUT p 1 x ann ws1"},
            {"tokens behind move up", "d t g OUT p 1 x ann@ws1 (2 licenses)",
             "d t g OUT p 1 x ann ws1 (2 licenses)"},
            {"two @: the third part is dropped", "d t g OUT p 1 x a@b@c", "d t g OUT p 1 x a b"},
            {"user token ending in @", "d t g OUT p 1 x ann@", test::subscriptError},
            {"user token starting with @", "d t g OUT p 1 x @ws1", test::subscriptError},
            {"no @", "d t g OUT p 1 x ann", test::subscriptError},
            {"no user token", "d t g OUT p 1 x", test::subscriptError},
        });
    // In a denial the user token sits one place later, at index 8.
    const Repair denial = [&](Tokens& row) { splitUserHost(row, isv.denyLayout, parts); };
    checkRepair(denial,
                {
                    {"denial user at 8", "d t g DENY r p 1 x cy@ws3 (why)",
                     "d t g DENY r p 1 x cy ws3 (why)"},
                    {"denial without user token", "d t g DENY r p 1 x", test::subscriptError},
                });
}

// The count is inserted at index 9, right after the host. It is the token before the first token
// containing "licenses)", without that token's first character: "(3" gives "3", and "host" gives
// "ost". With no such token it is "1"; an empty token before it raises the position error.
TEST(IsvRepairs, InsertCount) {
    checkRepair(insertCount,
                {
                    {"no count group gives 1", "d t g OUT p 1 x u h", "d t g OUT p 1 x u h 1"},
                    {"count group right behind the host", "d t g OUT p 1 x u h (3 licenses)",
                     "d t g OUT p 1 x u h 3 (3 licenses)"},
                    {"several digits", "d t g OUT p 1 x u h (12 licenses)",
                     "d t g OUT p 1 x u h 12 (12 licenses)"},
                    {"the first group counts", "d t g OUT p 1 x u h (2 licenses) (5 licenses)",
                     "d t g OUT p 1 x u h 2 (2 licenses) (5 licenses)"},
                    {"group further on", "d t g OUT p 1 x u h y (4 licenses)",
                     "d t g OUT p 1 x u h 4 y (4 licenses)"},
                    {"licenses) inside a longer token", "d t g OUT p 1 x u h (6 two-licenses)x",
                     "d t g OUT p 1 x u h 6 (6 two-licenses)x"},
                    {"bare parenthesis gives an empty count", "d t g OUT p 1 x u h ( licenses)",
                     "d t g OUT p 1 x u h  ( licenses)"},
                    {"empty token before licenses)", "d t g OUT p 1 x u h \"\" licenses)",
                     test::stringPositionError},
                    {"licenses) right behind the host takes the host's tail",
                     "d t g OUT p 1 x u host licenses)", "d t g OUT p 1 x u host ost licenses)"},
                });
}

// The last line of a log of 4 Gi lines is named as it is, not as line 0:
// the number has 64 bits wherever it is carried.
TEST(IsvRepairs, LineNumbersPastFourGiLines) {
    const std::uint64_t lastOf4Gi = 4294967295u; // the index of line 4294967296
    const std::string version = "InvalidProductVersionException: Invalid product version "
                                "formatting on line ";
    const std::string details = "INEventDetailException: Unexpected IN event details on line ";
    for (const std::uint64_t index : {lastOf4Gi, lastOf4Gi + 1, lastOf4Gi * 3}) {
        SCOPED_TRACE(index);
        const std::string number = std::to_string(index + 1);
        Tokens out;
        // The version "1.0" lacks its "v", and the IN row below has an unclosed group, so
        // normalizeIsvLine reaches each error with the 64-bit index.
        splitText(' ', "d t g OUT: p 1.0 x u@h", out);
        Tokens scratch;
        EXPECT_EQ(raisedBy([&] { normalizeIsvLine(out, index, isv, scratch); }), version + number);
        Tokens in;
        splitText(' ', "d t g IN: (a p v1.0 x u@h", in);
        EXPECT_EQ(raisedBy([&] { normalizeIsvLine(in, index, isv, scratch); }), details + number);
    }
}

} // namespace
} // namespace zkv
