#include "LogSet.h"

#include "FirstError.h"
#include "RecordLayouts.h"
#include "SecondThread.h"
#include "TextOps.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace zkv {
namespace {

// Scans over a log look for a stop between pieces of this many bytes.
constexpr std::size_t stopInterval = std::size_t(1) << 20;
// Logs of this many bytes in all are read several at once.
constexpr std::uint64_t severalAtOnce = std::uint64_t(64) << 20;

// Digits only, at most nine of them.
bool readNumber(std::string_view text, std::int64_t& value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// The three numbers of `text` split at `separator`, when it holds exactly those.
bool readTriple(std::string_view text, char separator, std::int64_t (&values)[3]) {
    std::size_t start = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t end = k < 2 ? text.find(separator, start) : text.size();
        if (end == std::string_view::npos ||
            !readNumber(text.substr(start, end - start), values[k])) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The two numbers of `text` split at `separator`, when it holds exactly
// those; the third value is 0.
bool readPair(std::string_view text, char separator, std::int64_t (&values)[3]) {
    const std::size_t split = text.find(separator);
    values[2] = 0;
    return split != std::string_view::npos && readNumber(text.substr(0, split), values[0]) &&
           readNumber(text.substr(split + 1), values[1]);
}

struct LoadedLog {
    std::size_t path = 0; // in the paths given
    LogText text;
    LogFormat format = LogFormat::Unknown;
    std::optional<FullDate> first;
    std::optional<FullDate> last;
    std::string server; // the first server the log names, if any
    bool namesServer = false;
};

// Whether the line may give a whole date or a server: its first token begins
// with a digit, a quote or an S. Most event lines are passed over by this alone.
bool mayMatter(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    const char c = line[first];
    return (c >= '0' && c <= '9') || c == '"' || c == 'S';
}

// What one line says of its log's dates and server.
struct LineFacts {
    std::optional<FullDate> date;
    std::optional<std::string_view> server;
};

LineFacts factsOf(std::string_view line, LogFormat format, Tokens& tokens) {
    LineFacts facts;
    if (!mayMatter(line)) {
        return facts;
    }
    splitText(' ', line, tokens);
    static const RecordLayouts reportLayouts = setRecordLayouts(LogFormat::ReportLog);
    static const RecordLayouts isvLayouts = setRecordLayouts(LogFormat::IsvLog);
    const bool reportLog = format == LogFormat::ReportLog;
    const RecordLayout& start = (reportLog ? reportLayouts : isvLayouts).startLayout;
    const auto token = [&](std::size_t c) {
        return start[c] < tokens.size() ? tokens[start[c]] : std::string_view();
    };
    FullDate date;
    if (reportLog) {
        if (!tokens.empty() && tokens[reportLayouts.kindColumn] == "START") {
            if (tokens.size() > start[column::serverName]) {
                facts.server = tokens[start[column::serverName]];
            }
            if (tokens.size() > start[column::date] &&
                readFullDate(tokens[start[column::date]], token(column::time), date)) {
                facts.date = std::move(date);
            }
        } else if (tokens.size() == 2 && readFullDate(tokens[0], tokens[1], date)) {
            facts.date = std::move(date);
        }
        return facts;
    }
    if (tokens.size() > start[column::date] &&
        readFullDate(tokens[start[column::date]], token(column::time), date)) {
        facts.date = std::move(date);
    }
    // Before its repair, an ISV start line names the server after the word.
    if (tokens.size() > start[column::serverName] && tokens[isvLayouts.kindColumn] == "Server") {
        facts.server = tokens[start[column::serverName]];
    }
    return facts;
}

// Where the word stands in `text` from `start` on, or npos; a stop is looked
// for between pieces.
std::size_t findServerWord(std::string_view text, std::size_t start, std::string_view word,
                           const JobShare& stopOnly) {
    for (std::size_t at = start; at < text.size(); at += stopInterval) {
        stopOnly.reached(0);
        const std::size_t found = findWord(text.substr(at, stopInterval + word.size() - 1), word);
        if (found != std::string_view::npos) {
            return at + found;
        }
    }
    return std::string_view::npos;
}

// The first whole date and the first server from the top, the last whole
// date from the bottom: most logs tell them in their first and last lines.
void scanLog(LoadedLog& log, JobControl* control) {
    const std::string_view text = log.text.bytes();
    const JobShare stopOnly = JobShare::stopOnly(control);
    Tokens tokens;
    std::size_t nextStop = stopInterval;
    std::size_t start = 0;
    // Only a line holding the word can name a server: once the first date is
    // known, the rest of a log that names none is searched, not tokenized.
    const std::string_view serverWord = log.format == LogFormat::ReportLog ? "START" : "Server";
    while (start <= text.size() && !(log.first && log.namesServer)) {
        if (start >= nextStop) {
            stopOnly.reached(0);
            nextStop = start + stopInterval;
        }
        if (log.first) {
            const std::size_t word = findServerWord(text, start, serverWord, stopOnly);
            if (word == std::string_view::npos) {
                break;
            }
            const std::size_t lf = text.rfind('\n', word);
            start = lf == std::string_view::npos || lf < start ? start : lf + 1;
        }
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end;
        LineFacts facts = factsOf(text.substr(start, end - start), log.format, tokens);
        if (!log.first && facts.date) {
            log.first = std::move(facts.date);
        }
        if (!log.namesServer && facts.server) {
            log.server = std::string(*facts.server);
            log.namesServer = true;
        }
        start = end + 1;
    }
    if (!log.first) {
        return; // nor a last one
    }
    std::size_t end = text.size();
    nextStop = stopInterval;
    while (true) {
        if (text.size() - end >= nextStop) {
            stopOnly.reached(0);
            nextStop = text.size() - end + stopInterval;
        }
        const std::size_t lf = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
        LineFacts facts = factsOf(text.substr(begin, end - begin), log.format, tokens);
        if (facts.date) {
            log.last = std::move(facts.date);
            return;
        }
        if (lf == std::string_view::npos) {
            return;
        }
        end = lf;
    }
}

// Whether `a` comes before `b`; a date without a time is all of its day.
bool before(const FullDate& a, const FullDate& b) {
    if (a.second != FullDate::noTime && b.second != FullDate::noTime) {
        return a.orderKey() < b.orderKey();
    }
    return a.day < b.day;
}

// The job's reading stage, moved by several logs read at once: one thread
// at a time moves its progress, so that a listener hears it in order.
class ReadingStage {
public:
    explicit ReadingStage(JobControl* control) : control_(control) {}
    JobControl* control() const { return control_; }
    // A log that had counted `counted` of its bytes has now read `read`.
    void moveTo(std::uint64_t& counted, std::uint64_t read) {
        const std::lock_guard lock(mutex_);
        if (read > counted) {
            control_->addDone(read - counted);
            counted = read;
        }
    }

private:
    JobControl* control_;
    std::mutex mutex_;
};

// The log at `path` read into its own control, whose progress moves the
// job's reading stage by the log's `size`.
LogText readPart(const std::string& path, ReadingStage& stage, std::uint64_t size,
                 const SharedSpill& spill, Inflation inflation) {
    JobControl* const control = stage.control();
    if (control == nullptr) {
        return readLines(path, nullptr, spill, inflation);
    }
    control->throwIfStopped();
    JobControl own;
    std::uint64_t counted = 0;
    own.setListener([&] {
        stage.moveTo(counted, std::uint64_t(own.progress().fraction * double(size)));
        if (control->stopRequested()) {
            own.requestStop();
        }
    });
    LogText text;
    try {
        text = readLines(path, &own, spill, inflation);
    } catch (const JobCancelledException&) {
        // The job's control has seen the stop too: the shell need not wait.
        control->throwIfStopped();
        throw;
    }
    stage.moveTo(counted, size);
    return text;
}

struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0; // a regular file's, for the progress
};

FileIdentity identityOf(const std::string& path) {
    struct stat info {};
    FileIdentity identity;
    if (::stat(path.c_str(), &info) == 0) {
        identity.known = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.size = S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0;
    }
    return identity;
}

std::string readOnceWarning(const std::string& second, const char* relation,
                            const std::string& first) {
    return second + relation + first + ": it was read once";
}

// Reads each of `logs` (their paths set), and with several, detects its
// format and scans it, on a few threads at once: several logs are mostly
// compressed ones, and each decompresses on its own. Raises what reading the
// first log in order that failed raised, as reading them in turn would.
void loadLogs(std::vector<LoadedLog>& logs, const std::vector<std::string>& paths,
              const std::vector<FileIdentity>& identities, JobControl* control,
              const SharedSpill& spill) {
    ReadingStage stage(control);
    FirstError error;
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t k = next++; k < logs.size(); k = next++) {
            if (k > error.place()) {
                continue; // never raised: an earlier log's error is
            }
            LoadedLog& log = logs[k];
            try {
                // A file given twice is one log, read as it is alone.
                log.text = readPart(paths[log.path], stage, identities[log.path].size, spill,
                                    logs.size() > 1 ? Inflation::BesideOthers : Inflation::Alone);
                if (logs.size() > 1) {
                    log.format = detectLogFormat(log.text.bytes(), control);
                    if (log.format != LogFormat::Unknown) {
                        scanLog(log, control);
                    }
                }
            } catch (...) {
                error.keepCurrent(k);
            }
        }
    };
    // Threads cost more than they save on a few megabytes.
    std::uint64_t total = 0;
    for (const LoadedLog& log : logs) {
        total += identities[log.path].size;
    }
    const std::size_t threads =
        total < severalAtOnce
            ? 1
            : std::min<std::size_t>({logs.size(), std::max(2u, coresAvailable()), 4});
    {
        std::vector<SecondThread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            helpers.emplace_back(work);
        }
        work();
    }
    error.raise();
}

} // namespace

bool readFullDate(std::string_view date, std::string_view time, FullDate& out) {
    std::int64_t mdy[3];
    if (!readTriple(date, '/', mdy)) {
        return false;
    }
    out.day = mdy[2] * 372 + (mdy[0] - 1) * 31 + (mdy[1] - 1);
    out.text = std::string(date);
    // A date line's time has no seconds.
    std::int64_t hms[3];
    if (readTriple(time, ':', hms) || readPair(time, ':', hms)) {
        out.second =
            std::int32_t(std::min<std::int64_t>(hms[0] * 3600 + hms[1] * 60 + hms[2], INT32_MAX));
        out.text.append(" ").append(time);
    } else {
        out.second = FullDate::noTime;
    }
    return true;
}

LogSet::LogSet(std::string path) : paths_{std::move(path)}, parts_{{0, 0}} {}

LogSet::LogSet(const std::vector<std::string>& paths, JobControl* control,
               const SharedSpill& spill) {
    if (paths.empty()) {
        throw CannotOpenFileException("");
    }
    // The same file under two names is not read again.
    std::vector<FileIdentity> identities;
    std::uint64_t total = 0;
    for (const std::string& path : paths) {
        identities.push_back(identityOf(path));
        total += identities.back().size;
    }
    if (control != nullptr) {
        control->beginStage(JobStage::Reading, total);
    }
    // Which paths are read: the first of each file.
    std::vector<std::size_t> sameAs(paths.size(), paths.size());
    std::vector<LoadedLog> loaded;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const FileIdentity& identity = identities[k];
        for (const LoadedLog& log : loaded) {
            const FileIdentity& other = identities[log.path];
            if (paths[log.path] == paths[k] ||
                (identity.known && other.known && identity.device == other.device &&
                 identity.inode == other.inode)) {
                sameAs[k] = log.path;
                break;
            }
        }
        if (sameAs[k] == paths.size()) {
            loaded.emplace_back().path = k;
        }
    }
    loadLogs(loaded, paths, identities, control, spill);

    std::vector<LoadedLog> logs;
    // A file left out for the bytes of another is, under any name, that other's twin.
    std::vector<std::size_t> twinOf(paths.size(), paths.size());
    std::size_t next = 0;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        if (sameAs[k] != paths.size() && twinOf[sameAs[k]] == paths.size()) {
            warnings_.push_back(
                readOnceWarning(paths[k], " is the same file as ", paths[sameAs[k]]));
            continue;
        }
        if (sameAs[k] != paths.size()) {
            twinOf[k] = twinOf[sameAs[k]];
        } else {
            const std::string_view bytes = loaded[next].text.bytes();
            const auto twin = std::find_if(logs.begin(), logs.end(), [&](const LoadedLog& other) {
                return other.text.bytes() == bytes;
            });
            if (twin == logs.end()) {
                logs.push_back(std::move(loaded[next++]));
                continue;
            }
            ++next;
            twinOf[k] = twin->path;
        }
        warnings_.push_back(
            readOnceWarning(paths[k], " holds the same bytes as ", paths[twinOf[k]]));
    }
    if (logs.size() == 1) {
        paths_.push_back(paths[logs[0].path]);
        parts_.push_back({0, 0});
        text_ = std::move(logs[0].text);
        return;
    }

    const LoadedLog* reportLog = nullptr;
    const LoadedLog* isvLog = nullptr;
    for (LoadedLog& log : logs) {
        if (log.format == LogFormat::Unknown) {
            throw InvalidLogFileException(paths[log.path]);
        }
        const LoadedLog*& firstOfFormat = log.format == LogFormat::ReportLog ? reportLog : isvLog;
        if (firstOfFormat == nullptr) {
            firstOfFormat = &log;
        }
        if (reportLog != nullptr && isvLog != nullptr) {
            throw MixedLogFormatsException(paths[reportLog->path], paths[isvLog->path]);
        }
    }

    // In time order when every log tells its time, else as given.
    std::vector<std::string> undated;
    for (const LoadedLog& log : logs) {
        if (!log.first) {
            undated.push_back(paths[log.path]);
        }
    }
    if (undated.empty()) {
        std::stable_sort(logs.begin(), logs.end(), [](const LoadedLog& a, const LoadedLog& b) {
            return a.first->orderKey() < b.first->orderKey();
        });
    } else {
        std::string names;
        for (const std::string& path : undated) {
            names.append(names.empty() ? "" : ", ").append(path);
        }
        warnings_.push_back("no full date found in " + names +
                            ": the logs are analysed in the order given");
    }
    const LoadedLog* named = nullptr;
    for (const LoadedLog& log : logs) {
        if (!log.namesServer) {
            continue;
        }
        if (named == nullptr) {
            named = &log;
        } else if (log.server != named->server) {
            throw MixedServersException(paths[named->path], named->server, paths[log.path],
                                        log.server);
        }
    }
    const LoadedLog* dated = nullptr;
    for (const LoadedLog& log : logs) {
        if (dated != nullptr && log.first && before(*log.first, *dated->last)) {
            throw OverlappingLogsException(paths[dated->path], dated->last->text, paths[log.path],
                                           log.first->text);
        }
        if (log.last) {
            dated = &log;
        }
    }

    // One text, each log's last line ended, so that none runs into the next.
    std::vector<LogText> texts;
    for (std::size_t k = 0; k < logs.size(); ++k) {
        paths_.push_back(paths[logs[k].path]);
        texts.push_back(std::move(logs[k].text));
    }
    text_ = LogText::join(std::move(texts), control);
    for (std::size_t k = 0; k < logs.size(); ++k) {
        parts_.push_back({k, text_.partBegins()[k]});
    }
}

std::vector<std::size_t> LogSet::joins() const {
    std::vector<std::size_t> offsets;
    for (std::size_t k = 1; k < parts_.size(); ++k) {
        offsets.push_back(parts_[k].begin);
    }
    return offsets;
}

LogSet::Place LogSet::placeOfOffset(std::string_view text, std::size_t offset) const {
    std::size_t k = 0;
    while (k + 1 < parts_.size() && parts_[k + 1].begin <= offset) {
        ++k;
    }
    const std::size_t begin = std::min(parts_[k].begin, text.size());
    const std::size_t end = std::min(offset, text.size());
    const auto lfs = std::count(text.begin() + std::ptrdiff_t(begin),
                                text.begin() + std::ptrdiff_t(std::max(begin, end)), '\n');
    return {&paths_[parts_[k].path], std::uint64_t(lfs) + 1};
}

LogSet::Place LogSet::placeOfLine(std::string_view text, std::uint64_t lineNumber) const {
    std::uint64_t before = 0; // lines of the logs before this one
    for (std::size_t k = 0; k + 1 < parts_.size(); ++k) {
        const std::size_t begin = std::min(parts_[k].begin, text.size());
        const std::size_t end = std::min(parts_[k + 1].begin, text.size());
        const auto lines = std::uint64_t(std::count(text.begin() + std::ptrdiff_t(begin),
                                                    text.begin() + std::ptrdiff_t(end), '\n'));
        if (lineNumber <= before + lines) {
            return {&paths_[parts_[k].path], lineNumber - before};
        }
        before += lines;
    }
    return {&paths_[parts_.back().path], lineNumber - before};
}

} // namespace zkv
