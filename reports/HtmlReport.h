// The HTML report: one self-contained page of the usage statistics and their
// charts, for people who will not open a CSV. Its figures are those of the
// statistics reports, written the same way; its size follows products and
// periods, never events. Every line ends with CR LF like every report.
#pragma once

#include "ChartData.h"
#include "LogFormat.h"
#include "NameList.h"
#include "StatisticsOptions.h"
#include "UsageStatistics.h"
#include "UsageTables.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace zkv {

struct HtmlReportInput {
    std::string_view logPath;
    LogFormat format = LogFormat::ReportLog;
    std::string_view serverName;
    const NameList& products;
    const NameList& users;
    const StatisticsOptions& options;
    const UsageStatistics& statistics;
    const ChartData& charts;
    const TotalDurations* totalDurations = nullptr; // report logs
};

// Products that get charts when there are more.
inline constexpr std::size_t maxChartedProducts = 30;
// Users in each of the two tables of people.
inline constexpr std::size_t topUsers = 20;

void writeHtmlReport(std::ostream& out, const HtmlReportInput& input);

} // namespace zkv
