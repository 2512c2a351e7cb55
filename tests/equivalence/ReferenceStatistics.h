// The plain second reading of the usage statistics, over what the plain
// analysis made: its event rows as text (dates completed), the line of each,
// its usage-over-time table as text (a product's level is its "Licenses in
// use" cell) and its products. Time is cut into stretches of constant values
// and every period is summed over them afresh: nothing is settled lazily.
#pragma once

#include "ReferenceAnalysis.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace zkv::reference {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

struct LogData {
    bool reportLog;
    const Table& events;
    const std::vector<std::size_t>& eventLines;
    const Table& usageOverTime; // header first
    const std::vector<std::string>& products;
};

// Report suffix -> bytes; the job's warnings are appended to `warnings`.
std::map<std::string, std::string> statisticsReports(const LogData& log,
                                                     const StatisticsRequest& request,
                                                     std::vector<std::string>& warnings);

// Shared with the plain analysis.
void split(const std::string& separator, const std::string& text, Row& out);
long long integerValue(const std::string& text);

} // namespace zkv::reference
