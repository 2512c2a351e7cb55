// The extraction's result: the license events of a log and everything needed
// to read them back (their fields, names, years and times, where they stand in
// the log). Later stages and the reports only read it. Fields view the log's
// bytes, which must outlive it; strings are bytes as they stand in the log.
#pragma once

#include "CheckedAccess.h"
#include "EventRow.h"
#include "LogFormat.h"
#include "NameList.h"
#include "PackedText.h"
#include "RecordLayouts.h"
#include "SpillVector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

class LogText;

class EventLog {
public:
    // Positions in rows().
    using RowPositions = SpillVector<std::uint32_t>;

    // What the extraction makes, handed over whole.
    struct Parts {
        LogFormat format = LogFormat::Unknown;
        RecordLayouts layouts;
        std::string_view log; // the bytes the fields view
        // The text they are of, which may be a file cut short while it is read.
        const LogText* source = nullptr;
        PackedTexts texts;
        EventRows rows;
        RowPositions denials;
        RowPositions shutdowns;
        RowPositions starts;
        NameList products;
        NameList users;
        // Every value the log's year took, each after a "/": the text that completes a date.
        std::vector<std::string> years{std::string("/")};
        std::size_t currentYear = 0;
        // Several logs whose earliest give no full date: their first rows have
        // no year, and the error of reading one's date adds the note naming them.
        struct Yearless {
            std::size_t rows = 0;
            std::string note;
        } yearless;
        std::string_view serverName;
        std::uint32_t lastEventIndex = 0;
        // The log's unfinished last line was left out (UnfinishedLine.h).
        bool unfinishedLineLeftOut = false;
    };

    EventLog() = default;
    explicit EventLog(Parts parts) : parts_(std::move(parts)) {}

    LogFormat format() const { return parts_.format; }
    const RecordLayouts& layouts() const { return parts_.layouts; }
    const EventRows& rows() const { return parts_.rows; }
    const RowPositions& denialRows() const { return parts_.denials; }
    const RowPositions& shutdownRows() const { return parts_.shutdowns; }
    const RowPositions& startRows() const { return parts_.starts; }
    const NameList& products() const { return parts_.products; }
    const NameList& users() const { return parts_.users; }
    // The year the log had at its end.
    std::string_view year() const {
        return std::string_view(parts_.years[parts_.currentYear]).substr(1);
    }
    std::string_view serverName() const { return parts_.serverName; }
    // The last dated event, whose time ends the checkouts still out.
    std::uint32_t lastEventIndex() const { return parts_.lastEventIndex; }
    bool unfinishedLineLeftOut() const { return parts_.unfinishedLineLeftOut; }
    const PackedTexts& texts() const { return parts_.texts; }
    // Whether the log was cut short since it was read: its bytes from the cut
    // on read as zeros, and no field there can be trusted.
    bool logCut() const;

    // Column c >= 1 of an event row as it stood in the line (a date without its year).
    std::string_view field(const EventRow& row, std::size_t c) const {
        if (c == 0 || c >= row.columnCount) {
            throwSubscriptError();
        }
        return uncheckedField(row, c);
    }
    // Column c >= 1 where the row is known to have it (or an absent one reads empty).
    std::string_view uncheckedField(const EventRow& row, std::size_t c) const {
        return parts_.texts.unpack(row.fields[c - 1]);
    }
    // Column `c` of an event row as text, the date with its year when completed.
    void appendColumn(const EventRow& row, std::size_t c, std::string& out) const;
    std::string columnText(const EventRow& row, std::size_t c) const;
    std::vector<std::string> rowText(std::size_t eventIndex) const;

    // The row's own time in seconds, its date completed by its year. With
    // `plain`, also whether its date and time are in the form that
    // appendDateTimeOf writes back.
    std::int64_t eventTimeOf(std::size_t eventIndex, bool* plain = nullptr) const {
        return timeOf(parts_, eventIndex, plain);
    }
    // The same of parts still being made.
    static std::int64_t timeOf(const Parts& parts, std::size_t eventIndex, bool* plain = nullptr);
    // Where in the log's bytes the row's first field that lies in them begins
    // (an earlier row's in the absurd case of none), or 0.
    std::size_t offsetOf(std::size_t eventIndex) const;

private:
    Parts parts_;
};

} // namespace zkv
