// Event extraction. The log is tokenized and rewritten (ISV) a batch of lines
// ahead, on a second thread, and extracted line by line, so no token row of the
// whole log is ever held. An ISV log is rewritten completely before any event
// row counts: a failure of the keyword pass is kept until every later line has
// been rewritten, so that a rewrite error anywhere in the log still comes first.
// An unfinished last line is weighed on its own, after every other line.
// The rows before a report log's first full date get their years once it is
// known, in one pass back over them alone: a rotated log begins with them.
#include "EventExtraction.h"

#include "CheckedAccess.h"
#include "Errors.h"
#include "FirstError.h"
#include "IsvRepairs.h"
#include "LineTokenizer.h"
#include "TextOps.h"

#include <unordered_set>

namespace zkv {

namespace {

// Extraction's state while it runs: what it has made so far, to take back an
// unfinished line's effects.
class Extractor {
public:
    Extractor(LogInput& input, LogFormat format, const SharedSpill& spill) : input_(input) {
        parts_.format = format;
        // A log still being decompressed has its bytes where it will end.
        parts_.texts = PackedTexts(input.room());
        parts_.rows.setSpill(spill);
        parts_.denials = EventLog::RowPositions(spill);
        parts_.shutdowns = EventLog::RowPositions(spill);
        parts_.starts = EventLog::RowPositions(spill);
        if (!input.arriving()) {
            unfinished_ = UnfinishedLine(input.bytes(), input.text().mayEndUnfinished());
        }
    }

    void extractEvents(EventKindSet timesRead, const JobShare& share);
    // The years of the rows before the first full date, once every line is in.
    void settleLeadingYears();
    EventLog take() {
        parts_.log = input_.bytes();
        parts_.source = &input_.text();
        parts_.unfinishedLineLeftOut = unfinished_.leftOut();
        return EventLog(std::move(parts_));
    }

private:
    enum class LineFailure : std::uint8_t { None, MissingData, OutOfRange };
    using TokenRow = std::span<const std::string_view>;

    std::string_view uncheckedField(const EventRow& row, std::size_t c) const {
        return parts_.texts.unpack(row.fields[c - 1]);
    }
    std::string_view field(const EventRow& row, std::size_t c) const {
        if (c == 0 || c >= row.columnCount) {
            throwSubscriptError();
        }
        return uncheckedField(row, c);
    }
    std::string_view logYear() const {
        return std::string_view(parts_.years[parts_.currentYear]).substr(1);
    }
    LineFailure extractLine(TokenRow row, const NameHashes& hashes, Tokens& parts);
    // The log's first line that gives a whole date, a START's or a date line's.
    struct FirstFullDate {
        bool seen = false;
        std::size_t rowsBefore = 0; // the rows made before it
        std::size_t year = 0;       // in years
        std::int32_t monthDay = -1; // its month and day, as monthDayKey gives them
        std::size_t offset = 0;     // where its line begins in the log's bytes
    };
    // `row`'s date, split at "/" into `parts`, has just set the year; the rows
    // before it are the first `rowsBefore`.
    void noteFullDate(TokenRow row, const Tokens& parts, std::size_t rowsBefore);
    // Several logs whose earliest give no full date: the rows before the first
    // one have no year.
    void noteYearlessRows(const std::vector<std::size_t>& joins);
    struct ExtractionMark {
        std::size_t events, denials, shutdowns, starts, products, users, years, currentYear;
        FirstFullDate firstFullDate;
        bool lastDateWasNewYearsDay;
        std::string_view serverName;
        std::uint32_t lastEventIndex;
    };
    ExtractionMark markExtraction() const;
    void rollBack(const ExtractionMark& mark);
    // Extracts the log's unfinished last line, line `lineIndex`, unless it
    // would stop the analysis; then it is left out. `timesRead`: the kinds
    // whose times the job reads whatever else the log holds.
    void extractUnfinishedLine(std::uint64_t lineIndex, bool earlierLineFailed,
                               EventKindSet timesRead, Tokens& parts);
    bool timeWouldStop(std::size_t eventIndex, EventKindSet timesRead) const;
    bool checkoutOpenBefore(std::size_t eventIndex) const;
    bool buildEventRow(TokenRow row, const RecordLayout& layout, EventKind kind);
    LineFailure completeEventDate(Tokens& parts);
    void setLogYear(std::string_view year);
    void pushYear(std::string_view year);

    LogInput& input_;
    EventLog::Parts parts_;
    UnfinishedLine unfinished_;
    FirstFullDate firstFullDate_;
    bool lastDateWasNewYearsDay_ = false;
};

// A date's month and day ("03/14"), digits only, as one number in calendar
// order; -1 for anything else.
std::int32_t monthDayKey(std::string_view month, std::string_view day) {
    const auto number = [](std::string_view text) {
        if (text.empty() || text.size() > 2) {
            return -1;
        }
        int value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return -1;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    };
    const int m = number(month);
    const int d = number(day);
    return m < 0 || d < 0 ? -1 : m * 100 + d;
}

std::int32_t monthDayOf(std::string_view date) {
    const std::size_t slash = date.find('/');
    return slash == std::string_view::npos
               ? -1
               : monthDayKey(date.substr(0, slash), date.substr(slash + 1));
}

void Extractor::extractEvents(EventKindSet timesRead, const JobShare& share) {
    parts_.layouts = setRecordLayouts(parts_.format);
    const bool isv = parts_.format == LogFormat::IsvLog;
    Tokens parts;
    // Rewriting every line comes before extracting any: a rewrite error wins.
    FirstError error;
    constexpr std::size_t rewriting = 0;
    constexpr std::size_t extracting = 1;
    bool failed = false;
    const auto keepFailure = [&](LineFailure failure, std::size_t line) {
        try {
            if (failure == LineFailure::MissingData) {
                throw EventDataException(std::uint64_t(line) + 1);
            }
            throwSubscriptError();
        } catch (...) {
            error.keepCurrent(extracting);
        }
    };
    std::size_t lineCount = 0;
    // A log still being decompressed is read as its lines come, up to its
    // unfinished line, once it is whole; its progress is that of its compressed bytes.
    LineTokenizer tokenizer =
        input_.arriving()
            ? LineTokenizer(
                  [this](std::size_t size) {
                      const LogInput::Coming coming = input_.waitFor(size);
                      return LineTokenizer::Coming{
                          coming.whole ? UnfinishedLine(coming.text, true).before() : coming.text,
                          coming.whole};
                  },
                  parts_.layouts, isv)
            : LineTokenizer(unfinished_.before(), parts_.layouts, isv);
    while (const TokenBatch* batch = tokenizer.next()) {
        lineCount = batch->firstLine() + batch->lineCount();
        share.reached(input_.progressAt(batch->endOffset()));
        // The next chunk of rows is asked for once this one is half full, so a
        // small log never has one made for it.
        if (parts_.rows.wantsSpare()) {
            if (auto chunk = tokenizer.takeRowChunk()) {
                parts_.rows.giveSpare(std::move(chunk));
            } else if (parts_.rows.size() % EventRows::chunkSize >= EventRows::chunkSize / 2) {
                tokenizer.requestRowChunk(parts_.rows.spill());
            }
        }
        for (std::size_t k = 0; k < batch->lineCount() && !failed; ++k) {
            const LineFailure failure = extractLine(batch->row(k), batch->nameHashes(k), parts);
            if (failure != LineFailure::None) {
                failed = true;
                keepFailure(failure, batch->firstLine() + k);
                // In a report log nothing later can raise first; the rest need not be read.
                if (!isv) {
                    error.raise();
                }
            }
        }
        if (batch->error()) {
            error.keep(rewriting, batch->error());
            error.raise();
        }
    }
    if (input_.arriving()) {
        input_.finish();
        unfinished_ = UnfinishedLine(input_.bytes(), input_.text().mayEndUnfinished());
    }
    if (unfinished_.exists()) {
        // The bytes before it end in LF: their empty last line stands in its place.
        extractUnfinishedLine(std::uint64_t(lineCount - 1), failed, timesRead, parts);
    }
    error.raise();
    settleLeadingYears();
}

Extractor::LineFailure Extractor::extractLine(TokenRow row, const NameHashes& hashes,
                                              Tokens& parts) {
    if (row.size() == 2) {
        splitText('/', row[0], parts);
        if (parts.size() == 3) {
            setLogYear(parts[2]);
            lastDateWasNewYearsDay_ = parts[0] == "01" && parts[1] == "01";
            noteFullDate(row, parts, parts_.rows.size());
        }
    }
    if (row.size() <= parts_.layouts.kindColumn) {
        return LineFailure::None;
    }
    const std::string_view keyword = row[parts_.layouts.kindColumn];
    const auto newIndex = static_cast<std::uint32_t>(parts_.rows.size());
    if (const RecordLayout* layout = checkoutLayoutOf(parts_.layouts, keyword)) {
        const bool out = layout == &parts_.layouts.outLayout;
        if (!buildEventRow(row, *layout, out ? EventKind::Out : EventKind::In)) {
            return LineFailure::MissingData;
        }
        EventRow& event = parts_.rows.back();
        event.product =
            parts_.products.appendUnique(uncheckedField(event, column::product), hashes.product);
        event.user = parts_.users.appendUnique(uncheckedField(event, column::user), hashes.user);
        const LineFailure failure = completeEventDate(parts);
        parts_.lastEventIndex = newIndex;
        return failure;
    }
    if (keyword == "DENY") {
        if (!buildEventRow(row, parts_.layouts.denyLayout, EventKind::Deny)) {
            return LineFailure::MissingData;
        }
        const LineFailure failure = completeEventDate(parts);
        parts_.denials.push_back(newIndex);
        parts_.lastEventIndex = newIndex;
        return failure;
    }
    if (keyword == "START") {
        if (!buildEventRow(row, parts_.layouts.startLayout, EventKind::Start)) {
            return LineFailure::MissingData;
        }
        parts_.serverName = uncheckedField(parts_.rows.back(), column::serverName);
        parts_.starts.push_back(newIndex);
        if (parts_.format == LogFormat::ReportLog) {
            splitText('/', row[2], parts);
            if (parts.size() < 3) {
                return LineFailure::OutOfRange;
            }
            setLogYear(parts[2]);
            lastDateWasNewYearsDay_ = parts[0] == "01" && parts[1] == "01";
            noteFullDate(row, parts, newIndex);
            parts_.lastEventIndex = newIndex;
        }
        return LineFailure::None;
    }
    if (keyword == "SHUTDOWN") {
        if (!buildEventRow(row, parts_.layouts.shutdownLayout, EventKind::Shutdown)) {
            return LineFailure::MissingData;
        }
        const LineFailure failure = completeEventDate(parts);
        parts_.shutdowns.push_back(newIndex);
        parts_.lastEventIndex = newIndex;
        return failure;
    }
    if (keyword == "PRODUCT") {
        if (!buildEventRow(row, parts_.layouts.productLayout, EventKind::Product)) {
            return LineFailure::MissingData;
        }
        EventRow& event = parts_.rows.back();
        if (event.columnCount <= column::declaredProduct) {
            return LineFailure::OutOfRange; // an ISV log declares no products
        }
        event.product =
            parts_.products.appendUnique(uncheckedField(event, column::declaredProduct));
    }
    return LineFailure::None;
}

Extractor::ExtractionMark Extractor::markExtraction() const {
    return {parts_.rows.size(),      parts_.denials.size(),  parts_.shutdowns.size(),
            parts_.starts.size(),    parts_.products.size(), parts_.users.size(),
            parts_.years.size(),     parts_.currentYear,     firstFullDate_,
            lastDateWasNewYearsDay_, parts_.serverName,      parts_.lastEventIndex};
}

void Extractor::rollBack(const ExtractionMark& mark) {
    while (parts_.rows.size() > mark.events) {
        parts_.rows.pop_back();
    }
    parts_.denials.resize(mark.denials);
    parts_.shutdowns.resize(mark.shutdowns);
    parts_.starts.resize(mark.starts);
    parts_.products.truncate(mark.products);
    parts_.users.truncate(mark.users);
    parts_.years.resize(mark.years);
    parts_.currentYear = mark.currentYear;
    firstFullDate_ = mark.firstFullDate;
    lastDateWasNewYearsDay_ = mark.lastDateWasNewYearsDay;
    parts_.serverName = mark.serverName;
    parts_.lastEventIndex = mark.lastEventIndex;
}

void Extractor::extractUnfinishedLine(std::uint64_t lineIndex, bool earlierLineFailed,
                                      EventKindSet timesRead, Tokens& parts) {
    Tokens row;
    splitText(' ', unfinished_.line(), row);
    if (parts_.format == LogFormat::IsvLog) {
        Tokens scratch;
        try {
            normalizeIsvLine(row, lineIndex, parts_.layouts, scratch);
        } catch (const std::exception&) {
            unfinished_.leaveOut(); // its rewrite would have stopped the analysis
            return;
        }
    }
    if (earlierLineFailed) {
        return; // that line's error stops the analysis, whatever this one holds
    }
    const ExtractionMark mark = markExtraction();
    bool stops = extractLine(row, hashNames(row, parts_.layouts), parts) != LineFailure::None;
    if (!stops && parts_.rows.size() > mark.events) {
        stops = timeWouldStop(parts_.rows.size() - 1, timesRead);
    }
    if (stops) {
        rollBack(mark);
        unfinished_.leaveOut();
    }
}

bool Extractor::timeWouldStop(std::size_t eventIndex, EventKindSet timesRead) const {
    const EventKind kind = parts_.rows[eventIndex].kind;
    if (!datedKinds.contains(kind)) {
        return false;
    }
    try {
        (void)EventLog::timeOf(parts_, eventIndex);
        return false;
    } catch (const std::exception&) {
        // Unreadable: it stops the job if the job reads it.
    }
    if (timesRead.contains(kind)) {
        return true;
    }
    // The checkout periods read a checkout's own time; the last event's time
    // they read while a checkout is open, either as its ending or as the end of
    // the log for one still out.
    return parts_.format == LogFormat::ReportLog &&
           (kind == EventKind::Out || checkoutOpenBefore(eventIndex));
}

// Whether a checkout is open just before row `eventIndex`: one that no later
// checkin with its handle and no shutdown has ended. Walks on from the last
// shutdown, holding only the handles out at the moment.
bool Extractor::checkoutOpenBefore(std::size_t eventIndex) const {
    std::size_t from = eventIndex;
    while (from > 0 && parts_.rows[from - 1].kind != EventKind::Shutdown) {
        --from;
    }
    std::unordered_set<std::string_view> open;
    for (std::size_t k = from; k < eventIndex; ++k) {
        const EventRow& event = parts_.rows[k];
        if (event.kind == EventKind::Out) {
            open.insert(field(event, column::handle));
        } else if (event.kind == EventKind::In) {
            open.erase(field(event, column::handle));
        }
    }
    return !open.empty();
}

bool Extractor::buildEventRow(TokenRow row, const RecordLayout& layout, EventKind kind) {
    for (const std::uint32_t position : layout) {
        if (position >= row.size()) {
            return false;
        }
    }
    EventRow& event = parts_.rows.emplace_back();
    event.kind = kind;
    event.columnCount = static_cast<std::uint8_t>(layout.size());
    for (std::size_t c = 1; c < layout.size(); ++c) {
        event.fields[c - 1] = parts_.texts.pack(row[layout[c]]);
    }
    return true;
}

// The year rule for report-log dates, applied to the row made last. A new year
// advances once: "01/01" at 00:00 after a date that was itself 01/01 is the same
// new year, not the next.
Extractor::LineFailure Extractor::completeEventDate(Tokens& parts) {
    if (parts_.format != LogFormat::ReportLog) {
        return LineFailure::None;
    }
    EventRow& event = parts_.rows.back();
    if (event.columnCount <= column::time) {
        return LineFailure::OutOfRange;
    }
    const bool newYearsDay = uncheckedField(event, column::date) == "01/01";
    if (newYearsDay) {
        splitText(':', uncheckedField(event, column::time), parts);
        if (parts.empty()) {
            return LineFailure::OutOfRange;
        }
        if (parts[0] == "00") {
            if (parts.size() < 2) {
                return LineFailure::OutOfRange;
            }
            if (parts[1] == "00" && !lastDateWasNewYearsDay_) {
                const std::int64_t next = integerValue(logYear()) + 1;
                pushYear(std::to_string(next));
            }
        }
    }
    event.year = static_cast<std::int32_t>(parts_.currentYear);
    lastDateWasNewYearsDay_ = newYearsDay;
    return LineFailure::None;
}

void Extractor::noteFullDate(TokenRow row, const Tokens& parts, std::size_t rowsBefore) {
    if (firstFullDate_.seen) {
        return;
    }
    firstFullDate_.seen = true;
    firstFullDate_.rowsBefore = rowsBefore;
    firstFullDate_.year = parts_.currentYear;
    firstFullDate_.monthDay = monthDayKey(parts[0], parts[1]);
    firstFullDate_.offset = std::size_t(row[0].data() - input_.room().data());
}

// Going back from the first full date, a new year lies between two dated rows
// where the later one advanced the year by the new-year rule, or where its
// month and day come before the earlier one's: "12/30" before "01/02/2027" is
// of 2026. Several logs: only the earliest's rows are settled so; those of a
// later log continue the year of the log before it. When none of the earliest
// logs gives a full date, their rows keep no year, and a time read of one says so.
void Extractor::settleLeadingYears() {
    if (parts_.format != LogFormat::ReportLog) {
        return;
    }
    const std::vector<std::size_t> joins = input_.joins();
    const FirstFullDate& first = firstFullDate_;
    if (!first.seen || (!joins.empty() && first.offset >= joins.front())) {
        noteYearlessRows(joins);
        return;
    }
    const std::int64_t year = integerValue(std::string_view(parts_.years[first.year]).substr(1));
    auto settled = static_cast<std::int32_t>(first.year);
    std::int64_t yearsBack = 0;
    std::int32_t laterDay = first.monthDay;
    std::int32_t laterYear = EventRow::noYear; // as the rule gave it; none for the full date
    for (std::size_t i = first.rowsBefore; i-- > 0;) {
        EventRow& row = parts_.rows[i];
        if (row.year == EventRow::noYear) {
            continue;
        }
        const std::int32_t day = monthDayOf(uncheckedField(row, column::date));
        const bool advanced = laterYear != EventRow::noYear && row.year != laterYear;
        if (advanced || (day >= 0 && laterDay >= 0 && laterDay < day)) {
            ++yearsBack;
            parts_.years.push_back("/" + std::to_string(year - yearsBack));
            settled = static_cast<std::int32_t>(parts_.years.size() - 1);
        }
        laterYear = row.year;
        if (day >= 0) {
            laterDay = day;
        }
        row.year = settled;
    }
}

void Extractor::noteYearlessRows(const std::vector<std::size_t>& joins) {
    if (joins.empty()) {
        return; // one log: its rows fail, if read, as they always did
    }
    const FirstFullDate& first = firstFullDate_;
    std::string names;
    const std::vector<std::string>& paths = input_.paths();
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (first.seen && (k == joins.size() || joins[k] > first.offset)) {
            break; // the log that gives it
        }
        names.append(names.empty() ? "" : ", ").append(paths[k]);
    }
    parts_.yearless.rows = first.seen ? first.rowsBefore : parts_.rows.size();
    parts_.yearless.note = ": no full date found in " + names;
}

void Extractor::pushYear(std::string_view year) {
    std::string& text = parts_.years.emplace_back(1, '/');
    text.append(year);
    parts_.currentYear = parts_.years.size() - 1;
}

void Extractor::setLogYear(std::string_view year) {
    if (logYear() != year) {
        pushYear(year);
    }
}

} // namespace

EventLog extractEvents(LogInput& input, LogFormat format, EventKindSet timesRead,
                       const SharedSpill& spill, const JobShare& share) {
    Extractor extractor(input, format, spill);
    input.whileArriving([&] { extractor.extractEvents(timesRead, share); });
    return extractor.take();
}

} // namespace zkv
