#include "EventLog.h"

#include "EventTime.h"
#include "LogText.h"

#include <stdexcept>

#include <boost/date_time/gregorian/greg_year.hpp>

namespace zkv {

bool EventLog::logCut() const {
    return parts_.source != nullptr && parts_.source->wasCut();
}

void EventLog::appendColumn(const EventRow& row, std::size_t c, std::string& out) const {
    if (c == 0) {
        out.append(keywordOf(row.kind));
        return;
    }
    out.append(field(row, c));
    if (c == column::date && row.year != EventRow::noYear) {
        out.append(parts_.years[std::size_t(row.year)]);
    }
}

std::string EventLog::columnText(const EventRow& row, std::size_t c) const {
    std::string text;
    appendColumn(row, c, text);
    return text;
}

std::vector<std::string> EventLog::rowText(std::size_t eventIndex) const {
    const EventRow& row = at(parts_.rows, eventIndex);
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < row.columnCount; ++c) {
        cells.push_back(columnText(row, c));
    }
    return cells;
}

std::int64_t EventLog::timeOf(const Parts& parts, std::size_t eventIndex, bool* plain) {
    const EventRow& event = at(parts.rows, eventIndex);
    const auto field = [&](std::size_t c) {
        if (c >= event.columnCount) {
            throwSubscriptError();
        }
        return parts.texts.unpack(event.fields[c - 1]);
    };
    // A date without a year to complete (a START's, an ISV log's) is read in place.
    thread_local std::string completed;
    std::string_view date = field(column::date);
    if (event.year != EventRow::noYear) {
        completed.assign(date).append(parts.years[std::size_t(event.year)]);
        date = completed;
    }
    const std::string_view time = field(column::time); // checked before the date is read
    std::int64_t result = 0;
    try {
        result = eventTime(date, time);
    } catch (const boost::gregorian::bad_year& error) {
        if (eventIndex < parts.yearless.rows) {
            throw std::out_of_range(error.what() + parts.yearless.note);
        }
        throw;
    }
    if (plain) {
        *plain = isPlainDateTime(date, time);
    }
    return result;
}

std::size_t EventLog::offsetOf(std::size_t eventIndex) const {
    // Fields view the log's bytes, but for fixed words and texts of 16 MiB or
    // more: the first field that lies in them tells the line (in the absurd case
    // of none, an earlier row's does).
    const std::string_view log = parts_.log;
    const auto base = reinterpret_cast<std::uintptr_t>(log.data());
    for (std::size_t i = eventIndex + 1; i-- > 0;) {
        const EventRow& row = parts_.rows[i];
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

} // namespace zkv
