// The usage-statistics stage: the events walked in log order into the
// statistics (UsageStatistics.h) and, for the HTML report, the chart data.
#pragma once

#include "ChartData.h"
#include "EventLog.h"
#include "JobControl.h"
#include "UsageStatistics.h"
#include "UsageTables.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zkv {

struct StatisticsResults {
    UsageStatistics statistics;
    std::optional<ChartData> charts; // with the charts asked for
};

// `usage`: the events' usage over time; `times`: own times by event as read
// ahead (CheckoutInputs::unread where not), or empty to read them here;
// `joins`: where each log after the first begins, in bytes. Moves `share` by
// events; raises the first bad time in log order. The periods' rows go to
// `spill` once large.
StatisticsResults computeUsageStatistics(const EventLog& events, const UsageOverTimeTable& usage,
                                         std::span<const std::int64_t> times,
                                         std::span<const std::size_t> joins,
                                         const StatisticsOptions& options, bool withCharts,
                                         const SharedSpill& spill, JobControl* control,
                                         const JobShare& share);

} // namespace zkv
