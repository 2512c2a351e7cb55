/*
 * Produces two tables from the event log. UsageOverTimeRows replays the usage steps through
 * UsageCells, which holds per-product views of in-use, unique-user and, for report logs,
 * total-license texts, and it emits one row per step that shows a change. For a sink that takes
 * joined rows, JoinedProductCells keeps every product's cells joined in one string and re-renders
 * only what changed. UsageDurationRows writes one row per checkout period, prefetching the rows
 * and texts where later checkouts end.
 */
#include "UsageTableRows.h"

#include "DurationText.h"
#include "EventTime.h"
#include "Prefetch.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zkv {
namespace {

// Checkouts end far down the log: their ending rows are asked for this many
// checkouts ahead, and their texts half as far, once the row has arrived.
constexpr std::size_t prefetchDistance = 32;

// Call for each checkout i in order, with `rowAt(k)` giving the row checkout k
// ends at (or nullptr) for any k below `count`.
template <class RowAt>
void prefetchEndingRows(std::size_t i, std::size_t count, const PackedTexts& texts, RowAt&& rowAt) {
    // The ending row 64 checkouts ahead is prefetched at its first and its last byte, so both ends
    // are requested even when the row spans cache lines.
    if (i + 2 * prefetchDistance < count) {
        if (const EventRow* row = rowAt(i + 2 * prefetchDistance)) {
            prefetch(row);
            prefetch(reinterpret_cast<const char*>(row) + sizeof(EventRow) - 1);
        }
    }
    if (i + prefetchDistance < count) {
        if (const EventRow* row = rowAt(i + prefetchDistance)) {
            // fields is indexed from 0 while columns count from 1, hence the minus one.
            prefetch(texts.unpack(row->fields[column::date - 1]).data());
            prefetch(texts.unpack(row->fields[column::time - 1]).data());
        }
    }
}

// Decimal text of a counter, kept in place so that a cell can view it.
class NumberCell {
public:
    std::string_view set(std::uint32_t value) {
        // Twelve chars hold any 32-bit value's at most 10 digits. The returned view points into
        // digits_, so it lasts only until the next set on the same cell.
        const auto end = std::to_chars(digits_.data(), digits_.data() + digits_.size(), value).ptr;
        return {digits_.data(), std::size_t(end - digits_.data())};
    }

private:
    std::array<char, 12> digits_{};
};

void appendDateTime(const EventLog& events, const EventRow& event, std::string& out) {
    events.appendColumn(event, column::date, out);
    out.push_back(' ');
    // The date goes through appendColumn, while the time is appended as its raw field after a
    // single blank.
    out.append(events.field(event, column::time));
}

// What each product's cells show, replayed step by step. Cells are views: into
// the log, into fixed words, or into the number texts kept here.
class UsageCells {
public:
    // Every product starts at "0" for in-use, users and total, until a step changes them.
    explicit UsageCells(const EventLog& events)
        : events_(events), reportLog_(events.format() == LogFormat::ReportLog),
          inUse_(events.products().size(), "0"), users_(inUse_.size(), "0"),
          totals_(inUse_.size(), "0"), inUseNumbers_(inUse_.size()), userNumbers_(inUse_.size()) {}

    bool reportLog() const { return reportLog_; }
    std::size_t productCount() const { return inUse_.size(); }
    // Report logs add a third cell per product, the declared total.
    std::size_t cellsPerProduct() const { return reportLog_ ? 3 : 2; }
    std::string_view inUse(std::size_t p) const { return inUse_[p]; }
    std::string_view users(std::size_t p) const { return users_[p]; }
    std::string_view total(std::size_t p) const { return totals_[p]; }

    // Applies the step; false for a step that adds no row.
    bool apply(const UsageStep& step, const EventRow& event) {
        const std::size_t p = step.product;
        switch (step.kind) {
        // A Product step only records the declared total, and only for report logs; it yields no
        // row.
        case UsageStepKind::Product:
            if (reportLog_) {
                totals_[p] = events_.field(event, column::declaredCount);
            }
            return false;
        // A shutdown resets every product's in-use and user counts to "0" and yields a row.
        case UsageStepKind::Shutdown:
            std::fill(inUse_.begin(), inUse_.end(), std::string_view("0"));
            std::fill(users_.begin(), users_.end(), std::string_view("0"));
            return true;
        case UsageStepKind::Out:
        case UsageStepKind::In:
            // Report logs show the log's own count text, while other logs show the step's count
            // rendered into this product's NumberCell.
            inUse_[p] =
                reportLog_ ? events_.field(event, column::count) : inUseNumbers_[p].set(step.inUse);
            // The NumberCell vectors are sized once in the constructor and never resized, so views
            // into them stay in place.
            users_[p] = userNumbers_[p].set(step.users);
            return true;
        }
        return false;
    }

    // After a row that showed one user only for itself, the count carried on is 0.
    void afterRow(const UsageStep& step) {
        if (step.usersShownOnlyInRow) {
            users_[step.product] = "0";
        }
    }

private:
    const EventLog& events_;
    bool reportLog_;
    std::vector<std::string_view> inUse_;
    std::vector<std::string_view> users_;
    std::vector<std::string_view> totals_;
    std::vector<NumberCell> inUseNumbers_;
    std::vector<NumberCell> userNumbers_;
};

// Every product's cells, joined once and then changed in place one product at
// a time: a wide row costs its changed cells, not all of them.
class JoinedProductCells {
public:
    JoinedProductCells(const UsageCells& cells, std::string_view separator, CsvCells form)
        : cells_(cells), separator_(separator), form_(form), starts_(cells.productCount() + 1, 0) {
        rebuildAll();
    }

    std::string_view text() const { return text_; }

    void rebuild(std::size_t p) {
        segment_.clear();
        appendSegment(p, segment_);
        // Only product p's segment is replaced; the starts of every later segment then move by the
        // change in length.
        const std::size_t start = starts_[p];
        const std::size_t oldLength = starts_[p + 1] - start;
        text_.replace(start, oldLength, segment_);
        if (segment_.size() != oldLength) {
            // Unsigned wrap-around makes the addition act as a subtraction. For example, an old
            // length of 5 and a new one of 3 give shift 2^64-2, and adding it moves each later
            // start back by 2.
            const std::size_t shift = segment_.size() - oldLength; // wraps when shorter
            for (std::size_t q = p + 1; q < starts_.size(); ++q) {
                starts_[q] += shift;
            }
        }
    }

    void rebuildAll() {
        text_.clear();
        for (std::size_t p = 0; p < cells_.productCount(); ++p) {
            // Each start is recorded before its segment is appended; this runs at construction and
            // after a shutdown changes every product.
            starts_[p] = text_.size();
            appendSegment(p, text_);
        }
        starts_.back() = text_.size();
    }

private:
    void appendSegment(std::size_t p, std::string& out) const {
        if (form_ == CsvCells::Plain) {
            // Every segment begins with the separator, so the joined text follows the date/time
            // cell directly.
            out.append(separator_).append(cells_.inUse(p));
            out.append(separator_).append(cells_.users(p));
            if (cells_.reportLog()) {
                out.append(separator_).append(cells_.total(p));
            }
            return;
        }
        // A report log's counts are the log's own words; the user counts are ours.
        out.append(separator_);
        appendSafeCell(cells_.inUse(p), separator_, out);
        // User counts are always this code's own digits and are written without forming.
        out.append(separator_).append(cells_.users(p));
        if (cells_.reportLog()) {
            out.append(separator_);
            appendSafeCell(cells_.total(p), separator_, out);
        }
    }

    const UsageCells& cells_;
    std::string_view separator_;
    CsvCells form_;
    std::vector<std::size_t> starts_;
    std::string text_;
    std::string segment_;
};

} // namespace

void UsageOverTimeRows::forEachRow(RowSink& sink) const {
    UsageCells cells(events_);
    std::vector<std::string> header{"Date/Time"};
    header.reserve(1 + cells.cellsPerProduct() * cells.productCount());
    for (const std::string& name : events_.products()) {
        header.push_back(name + " Licenses in use");
        header.push_back(name + " Unique user count");
        if (cells.reportLog()) {
            header.push_back(name + " Total licenses");
        }
    }
    // These are views into `header`, which stays alive for the whole function.
    const std::vector<std::string_view> headerCells(header.begin(), header.end());
    sink.row(headerCells);

    const EventRows& events = events_.rows();
    const std::span<const UsageStep> steps = usage_.steps();
    std::string dateTime;

    // Sinks that take joined rows get the incremental path, and all other sinks get full rows of
    // cell views.
    if (const std::string_view* separator = sink.joinSeparator()) {
        const CsvCells form = sink.joinedCells();
        JoinedProductCells joined(cells, *separator, form);
        std::string formedDateTime;
        for (const UsageStep& step : steps) {
            const EventRow& event = events[step.event];
            if (!cells.apply(step, event)) {
                // A Product step in a report log changes the total cell without yielding a row, so
                // its segment is rebuilt to keep the joined text matching the cells.
                if (cells.reportLog()) {
                    joined.rebuild(step.product);
                }
                continue;
            }
            // A shutdown changes every product, while other steps change only step.product.
            if (step.kind == UsageStepKind::Shutdown) {
                joined.rebuildAll();
            } else {
                joined.rebuild(step.product);
            }
            dateTime.clear();
            appendDateTime(events_, event, dateTime);
            std::string_view firstCell = dateTime;
            // In a formed sink the date/time cell is formed here, because joined pieces must
            // already be in the sink's form.
            if (form != CsvCells::Plain) {
                formedDateTime.clear();
                appendSafeCell(dateTime, *separator, formedDateTime);
                firstCell = formedDateTime;
            }
            const std::array<std::string_view, 2> pieces{firstCell, joined.text()};
            sink.joinedRow(pieces);
            // The carried-on user count drops to 0 after this row, so the segment is rebuilt
            // before the next row uses it.
            if (step.usersShownOnlyInRow) {
                cells.afterRow(step);
                joined.rebuild(step.product);
            }
        }
        return;
    }

    // The row is sized to the header, so every row has the same cell count; it is reused across
    // steps.
    std::vector<std::string_view> row(headerCells.size());
    for (const UsageStep& step : steps) {
        const EventRow& event = events[step.event];
        if (!cells.apply(step, event)) {
            continue;
        }
        dateTime.clear();
        appendDateTime(events_, event, dateTime);
        row[0] = dateTime;
        for (std::size_t p = 0, c = 1; p < cells.productCount(); ++p) {
            row[c++] = cells.inUse(p);
            row[c++] = cells.users(p);
            if (cells.reportLog()) {
                row[c++] = cells.total(p);
            }
        }
        sink.row(row);
        // This is applied after the row is handed over, so this row shows the user and later rows
        // show 0.
        cells.afterRow(step);
    }
}

void UsageDurationRows::forEachRow(RowSink& sink) const {
    static constexpr std::array<std::string_view, 6> header{
        "Checkout Date/Time", "Checkin Date/Time", "Product", "Version", "User",
        "Duration (HH:MM:SS)"};
    sink.row(header);

    const EventRows& events = events_.rows();
    std::string checkout;
    std::string checkin;
    std::string duration;
    std::array<std::string_view, 6> cells{};
    const auto& periods = durations_.periods;
    // Returns the row a checkout ends at only when that row will be read: the checkout is not
    // still out and has no plain checkin time. Otherwise it returns nullptr and nothing is
    // prefetched.
    const auto endingRow = [&](std::size_t k) -> const EventRow* {
        const CheckoutPeriod& ahead = periods[k];
        const bool fetched = ahead.checkin != CheckoutPeriod::stillOut &&
                             ahead.plainCheckinTime == CheckoutPeriod::noPlainTime;
        return fetched ? &events[ahead.checkin] : nullptr;
    };
    for (std::size_t i = 0; i < periods.size(); ++i) {
        prefetchEndingRows(i, periods.size(), events_.texts(), endingRow);
        const CheckoutPeriod& period = periods[i];
        const EventRow& out = events[period.checkout];
        checkout.clear();
        appendDateTime(events_, out, checkout);
        // There are three cases: the checkout is still out, its period holds a plain checkin time,
        // or the checkin time comes from the date and time of the checkin row.
        if (period.checkin == CheckoutPeriod::stillOut) {
            checkin = "(Still checked out)";
        } else if (period.plainCheckinTime != CheckoutPeriod::noPlainTime) {
            checkin.clear();
            appendDateTimeOf(period.plainCheckinTime, checkin);
        } else {
            checkin.clear();
            appendDateTime(events_, events[period.checkin], checkin);
        }
        duration.clear();
        appendDurationText(period.seconds, duration);
        // Product, version and user are views into the checkout row; the other cells view the
        // three reused strings and stay valid until the next row.
        cells = {checkout,
                 checkin,
                 events_.field(out, column::product),
                 events_.field(out, column::version),
                 events_.field(out, column::user),
                 duration};
        sink.row(cells);
    }
}

} // namespace zkv
