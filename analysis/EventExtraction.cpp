// Event extraction. The log is tokenized and rewritten (ISV) a batch of lines
// ahead, on a second thread, and extracted line by line, so no token row of the
// whole log is ever held. An ISV log is rewritten completely before any event
// row counts: a failure of the keyword pass is kept until every later line has
// been rewritten, so that a rewrite error anywhere in the log still comes first.
// An unfinished last line is weighed on its own, after every other line.
#include "CheckedAccess.h"
#include "Errors.h"
#include "IsvRepairs.h"
#include "LineTokenizer.h"
#include "LogAnalyzer.h"

#include <unordered_set>

namespace zkv {

void LogAnalyzer::extractEvents(const JobShare& share) {
    layouts_ = setRecordLayouts(format_);
    const bool isv = format_ == LogFormat::IsvLog;
    Tokens parts;
    LineFailure pending = LineFailure::None;
    std::uint32_t pendingLine = 0;
    const auto raise = [&] {
        if (pending == LineFailure::MissingData) {
            throw EventDataException(pendingLine + 1);
        }
        throwSubscriptError();
    };
    std::size_t lineCount = 0;
    // A log still being decompressed is read as its lines come, up to its
    // unfinished line, once it is whole; its progress is that of its compressed bytes.
    LineTokenizer tokenizer =
        inflating_
            ? LineTokenizer(
                  [this](std::size_t size) {
                      const InflatingLog::Bytes coming = inflating_->waitFor(size);
                      return LineTokenizer::Coming{
                          coming.whole ? UnfinishedLine(coming.text, true).before() : coming.text,
                          coming.whole};
                  },
                  layouts_, isv)
            : LineTokenizer(unfinishedLine_.before(), layouts_, isv);
    while (const TokenBatch* batch = tokenizer.next()) {
        lineCount = batch->firstLine() + batch->lineCount();
        share.reached(inflating_ ? inflating_->consumedFor(batch->endOffset())
                                 : batch->endOffset());
        // The next chunk of rows is asked for once this one is half full, so a
        // small log never has one made for it.
        if (eventRows_.wantsSpare()) {
            if (auto chunk = tokenizer.takeRowChunk()) {
                eventRows_.giveSpare(std::move(chunk));
            } else if (eventRows_.size() % EventRows::chunkSize >= EventRows::chunkSize / 2) {
                tokenizer.requestRowChunk(eventRows_.spill());
            }
        }
        for (std::size_t k = 0; k < batch->lineCount() && pending == LineFailure::None; ++k) {
            pending = extractLine(batch->row(k), batch->nameHashes(k), parts);
            pendingLine = static_cast<std::uint32_t>(batch->firstLine() + k);
            // In a report log nothing later can raise first; the rest need not be read.
            if (pending != LineFailure::None && !isv) {
                raise();
            }
        }
        if (batch->error()) {
            std::rethrow_exception(batch->error());
        }
    }
    if (inflating_) {
        lines_ = inflating_->finish();
        inflating_.reset();
        unfinishedLine_ = UnfinishedLine(lines_.bytes(), lines_.mayEndUnfinished());
    }
    if (unfinishedLine_.exists()) {
        // The bytes before it end in LF: their empty last line stands in its place.
        // A plain job reads no kind's times beyond the checkout periods' own; the
        // statistics read every dated event's.
        const EventKindSet timesRead = options_.statistics.enabled ? datedKinds : EventKindSet{};
        extractUnfinishedLine(static_cast<std::uint32_t>(lineCount - 1),
                              pending != LineFailure::None, timesRead, parts);
    }
    if (pending != LineFailure::None) {
        raise();
    }
}

LogAnalyzer::LineFailure LogAnalyzer::extractLine(TokenRow row, const NameHashes& hashes,
                                                  Tokens& parts) {
    if (row.size() == 2) {
        splitText('/', row[0], parts);
        if (parts.size() == 3) {
            setLogYear(parts[2]);
            lastDateWasNewYearsDay_ = parts[0] == "01" && parts[1] == "01";
        }
    }
    if (row.size() <= layouts_.kindColumn) {
        return LineFailure::None;
    }
    const std::string_view keyword = row[layouts_.kindColumn];
    const auto newIndex = static_cast<std::uint32_t>(eventRows_.size());
    if (const RecordLayout* layout = checkoutLayoutOf(layouts_, keyword)) {
        const bool out = layout == &layouts_.outLayout;
        if (!buildEventRow(row, *layout, out ? EventKind::Out : EventKind::In)) {
            return LineFailure::MissingData;
        }
        EventRow& event = eventRows_.back();
        event.product =
            products_.appendUnique(uncheckedField(event, column::product), hashes.product);
        event.user = users_.appendUnique(uncheckedField(event, column::user), hashes.user);
        const LineFailure failure = completeEventDate(parts);
        lastEventIndex_ = newIndex;
        return failure;
    }
    if (keyword == "DENY") {
        if (!buildEventRow(row, layouts_.denyLayout, EventKind::Deny)) {
            return LineFailure::MissingData;
        }
        const LineFailure failure = completeEventDate(parts);
        denialRows_.push_back(newIndex);
        lastEventIndex_ = newIndex;
        return failure;
    }
    if (keyword == "START") {
        if (!buildEventRow(row, layouts_.startLayout, EventKind::Start)) {
            return LineFailure::MissingData;
        }
        serverName_ = uncheckedField(eventRows_.back(), column::serverName);
        startRows_.push_back(newIndex);
        if (format_ == LogFormat::ReportLog) {
            splitText('/', row[2], parts);
            if (parts.size() < 3) {
                return LineFailure::OutOfRange;
            }
            setLogYear(parts[2]);
            lastDateWasNewYearsDay_ = parts[0] == "01" && parts[1] == "01";
            lastEventIndex_ = newIndex;
        }
        return LineFailure::None;
    }
    if (keyword == "SHUTDOWN") {
        if (!buildEventRow(row, layouts_.shutdownLayout, EventKind::Shutdown)) {
            return LineFailure::MissingData;
        }
        const LineFailure failure = completeEventDate(parts);
        shutdownRows_.push_back(newIndex);
        lastEventIndex_ = newIndex;
        return failure;
    }
    if (keyword == "PRODUCT") {
        if (!buildEventRow(row, layouts_.productLayout, EventKind::Product)) {
            return LineFailure::MissingData;
        }
        EventRow& event = eventRows_.back();
        if (event.columnCount <= column::declaredProduct) {
            return LineFailure::OutOfRange; // an ISV log declares no products
        }
        event.product = products_.appendUnique(uncheckedField(event, column::declaredProduct));
    }
    return LineFailure::None;
}

LogAnalyzer::ExtractionMark LogAnalyzer::markExtraction() const {
    return {eventRows_.size(),       denialRows_.size(), shutdownRows_.size(), startRows_.size(),
            products_.size(),        users_.size(),      years_.size(),        currentYear_,
            lastDateWasNewYearsDay_, serverName_,        lastEventIndex_};
}

void LogAnalyzer::rollBack(const ExtractionMark& mark) {
    while (eventRows_.size() > mark.events) {
        eventRows_.pop_back();
    }
    denialRows_.resize(mark.denials);
    shutdownRows_.resize(mark.shutdowns);
    startRows_.resize(mark.starts);
    products_.truncate(mark.products);
    users_.truncate(mark.users);
    years_.resize(mark.years);
    currentYear_ = mark.currentYear;
    lastDateWasNewYearsDay_ = mark.lastDateWasNewYearsDay;
    serverName_ = mark.serverName;
    lastEventIndex_ = mark.lastEventIndex;
}

void LogAnalyzer::extractUnfinishedLine(std::uint32_t lineIndex, bool earlierLineFailed,
                                        EventKindSet timesRead, Tokens& parts) {
    Tokens row;
    splitText(' ', unfinishedLine_.line(), row);
    if (format_ == LogFormat::IsvLog) {
        Tokens scratch;
        try {
            normalizeIsvLine(row, lineIndex, layouts_, scratch);
        } catch (const std::exception&) {
            unfinishedLine_.leaveOut(); // its rewrite would have stopped the analysis
            return;
        }
    }
    if (earlierLineFailed) {
        return; // that line's error stops the analysis, whatever this one holds
    }
    const ExtractionMark mark = markExtraction();
    bool stops = extractLine(row, hashNames(row, layouts_), parts) != LineFailure::None;
    if (!stops && eventRows_.size() > mark.events) {
        stops = timeWouldStop(eventRows_.size() - 1, timesRead);
    }
    if (stops) {
        rollBack(mark);
        unfinishedLine_.leaveOut();
    }
}

bool LogAnalyzer::timeWouldStop(std::size_t eventIndex, EventKindSet timesRead) const {
    const EventKind kind = eventRows_[eventIndex].kind;
    if (!datedKinds.contains(kind)) {
        return false;
    }
    try {
        (void)eventTimeOf(eventIndex);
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
    return format_ == LogFormat::ReportLog &&
           (kind == EventKind::Out || checkoutOpenBefore(eventIndex));
}

// Whether a checkout is open just before row `eventIndex`: one that no later
// checkin with its handle and no shutdown has ended. Walks on from the last
// shutdown, holding only the handles out at the moment.
bool LogAnalyzer::checkoutOpenBefore(std::size_t eventIndex) const {
    std::size_t from = eventIndex;
    while (from > 0 && eventRows_[from - 1].kind != EventKind::Shutdown) {
        --from;
    }
    std::unordered_set<std::string_view> open;
    for (std::size_t k = from; k < eventIndex; ++k) {
        const EventRow& event = eventRows_[k];
        if (event.kind == EventKind::Out) {
            open.insert(field(event, column::handle));
        } else if (event.kind == EventKind::In) {
            open.erase(field(event, column::handle));
        }
    }
    return !open.empty();
}

bool LogAnalyzer::buildEventRow(TokenRow row, const RecordLayout& layout, EventKind kind) {
    for (const std::uint32_t position : layout) {
        if (position >= row.size()) {
            return false;
        }
    }
    EventRow& event = eventRows_.emplace_back();
    event.kind = kind;
    event.columnCount = static_cast<std::uint8_t>(layout.size());
    for (std::size_t c = 1; c < layout.size(); ++c) {
        event.fields[c - 1] = texts_.pack(row[layout[c]]);
    }
    return true;
}

// The year rule for report-log dates, applied to the row made last. A new year
// advances once: "01/01" at 00:00 after a date that was itself 01/01 is the same
// new year, not the next.
LogAnalyzer::LineFailure LogAnalyzer::completeEventDate(Tokens& parts) {
    if (format_ != LogFormat::ReportLog) {
        return LineFailure::None;
    }
    EventRow& event = eventRows_.back();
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
    event.year = static_cast<std::int32_t>(currentYear_);
    lastDateWasNewYearsDay_ = newYearsDay;
    return LineFailure::None;
}

void LogAnalyzer::pushYear(std::string_view year) {
    std::string& text = years_.emplace_back(1, '/');
    text.append(year);
    currentYear_ = years_.size() - 1;
}

void LogAnalyzer::setLogYear(std::string_view year) {
    if (logYear() != year) {
        pushYear(year);
    }
}

} // namespace zkv
