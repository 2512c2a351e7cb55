// Which token of a line holds the event keyword, and which tokens, in which
// order, make the event row of each kind. ISV positions are those after the
// ISV line repairs.
#pragma once

#include "LogFormat.h"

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

// Unknown leaves every layout empty.
RecordLayouts setRecordLayouts(LogFormat format);

// The layout of a checkout ("OUT") or checkin ("IN") row, the rows that name a
// product and a user; nullptr for any other keyword.
const RecordLayout* checkoutLayoutOf(const RecordLayouts& layouts, std::string_view keyword);

} // namespace zkv
