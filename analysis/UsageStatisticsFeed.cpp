// The usage statistics fed from the event rows, in log order: each row's own
// time (read ahead where the checkout periods read it, else here), the level
// its usage-over-time step shows, and the names of a denial. A time that
// cannot be read raises here, in log order, with the error eventTime gives.
#include "CheckedAccess.h"
#include "LogAnalyzer.h"

#include <algorithm>
#include <optional>
#include <string>

namespace zkv {
namespace {

// A count as the integer conversion reads it, below 0 counting as 0.
std::uint32_t countOf(std::int64_t value) {
    return std::uint32_t(std::max<std::int64_t>(value, 0));
}

} // namespace

void LogAnalyzer::computeUsageStatistics(ReadTimes times) {
    const bool reportLog = format_ == LogFormat::ReportLog;
    // The HTML report's charts are one more accumulator of the same walk.
    std::optional<ChartAccumulator> charts;
    if (options_.htmlReport) {
        charts.emplace(products_.size(), users_.size());
    }
    UsageStatistics::Builder builder(options_.statistics, products_.size(), users_.size(),
                                     reportLog, charts ? &*charts : nullptr);
    const std::span<const UsageStep> steps = usageOverTimeTable_.steps();
    std::size_t step = 0;
    // Where the next of several logs begins; a log without events joins none.
    const std::vector<std::size_t> joins = logs_.joins();
    std::size_t nextJoin = 0;
    for (std::size_t i = 0; i < eventRows_.size(); ++i) {
        const EventRow& row = eventRows_[i];
        if (nextJoin < joins.size() && offsetOf(i) >= joins[nextJoin]) {
            builder.joinLogs();
            while (nextJoin < joins.size() && offsetOf(i) >= joins[nextJoin]) {
                ++nextJoin;
            }
        }
        TimelineEvent event;
        event.kind = row.kind;
        if (row.kind != EventKind::Product) {
            event.time =
                i < times.size() && times[i] != DurationInputs::unread ? times[i] : eventTimeOf(i);
        }
        switch (row.kind) {
        case EventKind::Out:
        case EventKind::In:
            event.product = row.product;
            event.user = row.user;
            if (reportLog) {
                event.value = countOf(integerValue(field(row, column::count)));
            } else {
                // The step of this row: the usage-over-time cell is its decimal text.
                while (at(steps, step).event < i) {
                    ++step;
                }
                event.value = countOf(integerValue(std::to_string(steps[step].inUse)));
            }
            break;
        case EventKind::Product:
            event.product = row.product;
            event.value = countOf(integerValue(field(row, column::declaredCount)));
            break;
        case EventKind::Deny:
            event.deniedProduct = field(row, column::product);
            event.deniedUser = field(row, column::user);
            event.product = products_.find(event.deniedProduct);
            event.user = users_.find(event.deniedUser);
            break;
        case EventKind::Start:
        case EventKind::Shutdown:
            break;
        }
        builder.add(event, i);
    }
    statistics_ = builder.finish();
    if (charts) {
        charts_ = charts->finish();
    }
    if (const auto backwards = statistics_->firstBackwards()) {
        std::string line = "line ";
        if (logs_.joined()) {
            const LogSet::Place place = logs_.placeOfOffset(lines_.bytes(), offsetOf(*backwards));
            line.append(std::to_string(place.line)).append(" of ").append(*place.log);
        } else {
            line.append(std::to_string(lineNumberOf(*backwards)));
        }
        warnings_.push_back(line + ": the time runs backwards by more than an hour; the usage "
                                   "statistics count such events at the time before them");
    }
}

std::size_t LogAnalyzer::offsetOf(std::size_t eventIndex) const {
    // Fields view the log's bytes, but for fixed words and texts of 16 MiB or
    // more: the first field that lies in them tells the line (in the absurd case
    // of none, an earlier row's does).
    const std::string_view log = lines_.bytes();
    const auto base = reinterpret_cast<std::uintptr_t>(log.data());
    for (std::size_t i = eventIndex + 1; i-- > 0;) {
        const EventRow& row = eventRows_[i];
        for (std::size_t c = 1; c < row.columnCount; ++c) {
            const std::size_t offset =
                reinterpret_cast<std::uintptr_t>(uncheckedField(row, c).data()) - base;
            if (offset < log.size()) {
                return offset;
            }
        }
    }
    return 0;
}

std::size_t LogAnalyzer::lineNumberOf(std::size_t eventIndex) const {
    const std::string_view log = lines_.bytes();
    return std::size_t(std::count(log.data(), log.data() + offsetOf(eventIndex), '\n')) + 1;
}

} // namespace zkv
