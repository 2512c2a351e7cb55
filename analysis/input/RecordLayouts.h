// Which token of a line holds the event keyword, and which tokens, in which
// order, make the event row of each kind. ISV positions are those after the
// ISV line repairs.
#pragma once

#include "LogFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zkv {

using RecordLayout = std::vector<std::uint32_t>;

struct RecordLayouts {
    std::uint32_t kindColumn = 0;
    RecordLayout outLayout;
    RecordLayout inLayout;
    RecordLayout denyLayout;
    RecordLayout startLayout;
    RecordLayout shutdownLayout;
    RecordLayout productLayout; // empty for an ISV log
};

// The columns of an event row that its layout fills, as the statistics and
// the reports read them; column 0 is the keyword.
namespace column {
constexpr std::size_t date = 1;
constexpr std::size_t time = 2;
constexpr std::size_t product = 3;
constexpr std::size_t version = 4;
constexpr std::size_t user = 5;
constexpr std::size_t host = 6;
constexpr std::size_t count = 7;
constexpr std::size_t handle = 8;
constexpr std::size_t serverName = 3;
constexpr std::size_t declaredProduct = 1;
constexpr std::size_t declaredCount = 3;
} // namespace column

// Unknown leaves every layout empty.
RecordLayouts setRecordLayouts(LogFormat format);

// The layout of a checkout ("OUT") or checkin ("IN") row, the rows that name a
// product and a user; nullptr for any other keyword.
const RecordLayout* checkoutLayoutOf(const RecordLayouts& layouts, std::string_view keyword);

} // namespace zkv
