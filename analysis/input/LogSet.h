// Several logs of one server, read as one log: each is loaded, checked, put
// in time order by its first full date and joined to the others, line after
// line, into one text with a map back to each log's own lines. Logs of
// different formats or servers, and logs that overlap in time, are refused;
// a file given twice, or a second file of the same bytes, is read once.
// The logs are read several at once and joined without copying their bytes
// (LogText::join); a set of one log is the log itself.
#pragma once

#include "Errors.h"
#include "JobControl.h"
#include "LogFormat.h"
#include "LogText.h"
#include "SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

// The date and, if it has one, the time of a line that gives a whole date:
// for a report log a START line or a line of two tokens whose first is a
// date mm/dd/yyyy (and whose second its time, "03/08/2026 06:22", as the
// server writes it), for an ISV log a line that begins with a date.
struct FullDate {
    static constexpr std::int32_t noTime = -1;

    std::int64_t day = 0; // years, months and days, in the order of the calendar
    std::int32_t second = noTime;
    std::string text; // as the log wrote it

    // For the order of the logs: a date without a time counts as its midnight.
    std::int64_t orderKey() const { return day * 86400 + (second == noTime ? 0 : second); }
};

// Reads the whole date in `date` (mm/dd/yyyy, digits only) and `time`
// (hh:mm:ss or hh:mm, or anything else for none); false when `date` is no such date.
bool readFullDate(std::string_view date, std::string_view time, FullDate& out);

class LogSet {
public:
    // Where a line of the joined text stands in its own log.
    struct Place {
        const std::string* log = nullptr; // its path, as given
        std::uint64_t line = 0;           // from 1
    };

    LogSet() = default;
    // One log, analysed on its own.
    explicit LogSet(std::string path);
    // Loads the logs at `paths` as described above; raises what readLines
    // raises for a log that cannot be read, and the refusals of the error
    // family. With a control, reading all of them is one stage, by their bytes.
    // Logs copied into memory (with CRs, from a pipe, or decompressed) go to
    // `spill` once large.
    LogSet(const std::vector<std::string>& paths, JobControl* control,
           const SharedSpill& spill = nullptr);

    // The joined text, once: the set keeps only the map.
    LogText takeText() { return std::move(text_); }
    // Whether more than one log is analysed.
    bool joined() const { return parts_.size() > 1; }
    // The logs analysed, in time order.
    const std::vector<std::string>& paths() const { return paths_; }
    // What was odd about the set: duplicates left out, an order left as given.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Where each log after the first begins in the joined text, in bytes.
    std::vector<std::size_t> joins() const;
    // The log of the byte at `offset` in `text`, the joined text, and its line there.
    Place placeOfOffset(std::string_view text, std::size_t offset) const;
    // The log of line `lineNumber` (from 1) of the joined text, and its line there.
    Place placeOfLine(std::string_view text, std::uint64_t lineNumber) const;

    // Runs `work`; with several logs an error about a line of the joined text is
    // raised again naming the log and the line there, which the raiser, deep in
    // the extraction, cannot know.
    template <class Work> void namingLines(std::string_view text, Work&& work) const {
        if (!joined()) {
            work();
            return;
        }
        try {
            work();
        } catch (const EventDataException& error) {
            const Place place = placeOfLine(text, error.lineNumber());
            throw EventDataException(place.line, *place.log);
        } catch (const INEventDetailException& error) {
            const Place place = placeOfLine(text, error.lineNumber());
            throw INEventDetailException(place.line, *place.log);
        } catch (const InvalidProductVersionException& error) {
            const Place place = placeOfLine(text, error.lineNumber());
            throw InvalidProductVersionException(place.line, *place.log);
        }
    }

private:
    struct Part {
        std::size_t path;  // in paths_
        std::size_t begin; // in the joined text
    };

    LogText text_;
    std::vector<std::string> paths_;
    std::vector<Part> parts_;
    std::vector<std::string> warnings_;
};

} // namespace zkv
