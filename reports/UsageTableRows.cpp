#include "UsageTableRows.h"

#include "DurationText.h"

#include <array>
#include <charconv>

namespace zkv {
namespace {

// Decimal text of a counter, kept in place so that a cell can view it.
class NumberCell {
public:
    std::string_view set(std::uint32_t value) {
        const auto end = std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr;
        return {digits_.data(), std::size_t(end - digits_.data())};
    }

private:
    std::array<char, 12> digits_{};
};

void appendDateTime(const LogAnalyzer& analyzer, const EventRow& event, std::string& out) {
    analyzer.appendColumn(event, column::date, out);
    out.push_back(' ');
    out.append(event.field(column::time));
}

} // namespace

void UsageOverTimeRows::forEachRow(RowSink& sink) const {
    const NameList& products = analyzer_.products();
    const bool reportLog = analyzer_.format() == LogFormat::ReportLog;
    const std::size_t perProduct = reportLog ? 3 : 2;
    const std::size_t productCount = products.size();

    std::vector<std::string> header{"Date/Time"};
    header.reserve(1 + perProduct * productCount);
    for (const std::string& name : products) {
        header.push_back(name + " Licenses in use");
        header.push_back(name + " Unique user count");
        if (reportLog) {
            header.push_back(name + " Total licenses");
        }
    }
    std::vector<std::string_view> cells(header.begin(), header.end());
    sink.row(cells);

    const auto inUseCell = [&](std::size_t p) -> std::string_view& {
        return cells[1 + perProduct * p];
    };
    const auto usersCell = [&](std::size_t p) -> std::string_view& {
        return cells[2 + perProduct * p];
    };
    std::fill(cells.begin() + 1, cells.end(), std::string_view("0"));
    std::vector<NumberCell> inUseNumbers(productCount);
    std::vector<NumberCell> userNumbers(productCount);
    const std::vector<EventRow>& events = analyzer_.eventRows();
    std::string dateTime;

    for (const UsageStep& step : analyzer_.usageOverTimeTable().steps) {
        const EventRow& event = events[step.event];
        const std::size_t p = step.product;
        switch (step.kind) {
        case UsageStepKind::Product:
            if (reportLog) {
                cells[3 + perProduct * p] = event.field(column::declaredCount);
            }
            continue;
        case UsageStepKind::Shutdown:
            for (std::size_t q = 0; q < productCount; ++q) {
                inUseCell(q) = "0";
                usersCell(q) = "0";
            }
            break;
        case UsageStepKind::Out:
        case UsageStepKind::In:
            inUseCell(p) = reportLog ? event.field(column::count) : inUseNumbers[p].set(step.inUse);
            usersCell(p) = userNumbers[p].set(step.users);
            break;
        }
        dateTime.clear();
        appendDateTime(analyzer_, event, dateTime);
        cells[0] = dateTime;
        sink.row(cells);
        if (step.usersShownOnlyInRow) {
            usersCell(p) = "0";
        }
    }
}

void UsageDurationRows::forEachRow(RowSink& sink) const {
    static constexpr std::array<std::string_view, 6> header{
        "Checkout Date/Time", "Checkin Date/Time", "Product", "Version", "User",
        "Duration (HH:MM:SS)"};
    sink.row(header);

    const std::vector<EventRow>& events = analyzer_.eventRows();
    std::string checkout;
    std::string checkin;
    std::string duration;
    std::array<std::string_view, 6> cells{};
    for (const CheckoutPeriod& period : analyzer_.usageDurationTable().periods) {
        const EventRow& out = events[period.checkout];
        checkout.clear();
        appendDateTime(analyzer_, out, checkout);
        if (period.checkin == CheckoutPeriod::stillOut) {
            checkin = "(Still checked out)";
        } else {
            checkin.clear();
            appendDateTime(analyzer_, events[period.checkin], checkin);
        }
        duration.clear();
        appendDurationText(period.seconds, duration);
        cells = {checkout,
                 checkin,
                 out.field(column::product),
                 out.field(column::version),
                 out.field(column::user),
                 duration};
        sink.row(cells);
    }
}

} // namespace zkv
