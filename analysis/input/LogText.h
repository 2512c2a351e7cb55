// A log held in memory as one block of bytes with every CR removed; lines are
// views into it. A regular file without CRs is mapped rather than copied. A text with n LF bytes
// has n + 1 lines, the last maybe empty.
#pragma once

#include "GrowingBuffer.h"
#include "JobControl.h"
#include "MappedFile.h"
#include "ReservedPages.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

// How a gzip log's members are decompressed (see GzipLog.h): in pieces
// (zlib), between which the progress moves and a stop is looked for, or whole
// (libdeflate, about three times as fast), the progress moving by a member.
// A log read alone takes only members of a large log whole, one read beside
// others every member. A stop is seen at once either way. A member that does
// not fit its room, or that libdeflate refuses, is decompressed in pieces:
// whatever is refused, zlib refused. A log read while it is decompressed
// (see InflatingLog.h) is decompressed in pieces, each read once made, by
// ISA-L (as fast as libdeflate), zlib deciding what ISA-L refuses.
enum class Inflation { Alone, BesideOthers, BesideAnalysis };

class LogText {
public:
    LogText() = default;
    // Takes raw file bytes; CR bytes are dropped wherever they stand.
    static LogText fromBytes(std::string bytes);
    // Takes a buffer of `size` raw bytes; CR bytes are dropped in place, in
    // pieces between which a stop of the job is looked for.
    static LogText adopt(std::unique_ptr<char[]> data, std::size_t size,
                         const JobControl* control = nullptr);
    // The same for the first `size` bytes of `buffer`.
    static LogText adopt(GrowingBuffer buffer, std::size_t size,
                         const JobControl* control = nullptr);
    // The same for bytes that hold no CR.
    static LogText adoptWithoutCarriageReturns(GrowingBuffer buffer, std::size_t size);
    // The texts one after another, each but the last followed by LF bytes up
    // to the next page (empty lines, which yield nothing), so that the pages
    // of a mapped or grown text move into place instead of being copied: a
    // month of logs costs no fresh memory (copying it cost a third of the job
    // on a virtual machine that hands free memory back to its host). Where a
    // part cannot move it is copied, in pieces between which a stop of the job
    // is looked for.
    static LogText join(std::vector<LogText> parts, const JobControl* control = nullptr);

    // Counted on each call: the analysis itself never needs the number.
    std::size_t lineCount() const {
        return std::size_t(std::count(data_, data_ + size_, '\n')) + 1;
    }
    std::string_view bytes() const { return {data_, size_}; }
    // Whether the file was cut short while mapped: its bytes from the cut on
    // have read as zeros, and nothing made of them can be trusted.
    bool wasCut() const { return cutPart().has_value(); }
    // Which part of a joined text was cut (the text itself, 0, if it is no
    // join); none while all are whole.
    std::optional<std::size_t> cutPart() const;
    // Where each part of a joined text begins in it; none for any other text.
    const std::vector<std::size_t>& partBegins() const { return partBegins_; }
    // Whether the text may end inside a line its writer has not finished: so for
    // a file, which a server may still be appending to. Bytes given in memory
    // are complete unless marked otherwise.
    bool mayEndUnfinished() const { return mayEndUnfinished_; }
    void setMayEndUnfinished(bool may) { mayEndUnfinished_ = may; }

    // Calls `visit(lineIndex, line)` for every line in file order.
    template <class Visit> void forEachLine(Visit&& visit) const {
        forEachLineWhile([&](std::size_t index, std::string_view line) {
            visit(index, line);
            return true;
        });
    }

    // The same, until `visit` returns false.
    template <class Visit> void forEachLineWhile(Visit&& visit) const {
        forEachLineWhile(bytes(), visit);
    }

    // The same over any bytes, as lines of a log.
    template <class Visit> static void forEachLineWhile(std::string_view bytes, Visit&& visit) {
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        std::size_t index = 0;
        while (true) {
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            const char* lineEnd = lf ? lf : end;
            if (!visit(index++, std::string_view(p, std::size_t(lineEnd - p))) || !lf) {
                return;
            }
            p = lf + 1;
        }
    }

    std::vector<std::string_view> lines() const;

private:
    friend LogText readLines(const std::string& path, JobControl* control, const SharedSpill& spill,
                             Inflation inflation);

    const char* data_ = "";
    std::size_t size_ = 0;
    std::unique_ptr<char[]> owned_; // not a string: a gigabyte need not be zeroed first
    GrowingBuffer grown_;
    std::unique_ptr<MappedFile> mapped_;
    std::vector<LogText> parts_; // of a joined text, owning their pages in it
    ReservedPages pages_;        // a joined text's own pages, between its parts'
    std::vector<std::size_t> partBegins_;
    bool mayEndUnfinished_ = false;
};

// Drops the CR bytes of [begin, end) in place; returns the new end. With a
// control, in pieces between which a stop of the job is looked for.
char* dropCarriageReturns(char* begin, char* end, const JobControl* control = nullptr);

// Loads the file at `path`; CannotOpenFileException when it cannot be opened or
// read. A file of gzip data is the log it holds (see GzipLog.h). With a
// control, the bytes read are its progress, and a stop ends the reading at the
// next block with JobCancelledException.
// A log copied into memory (with CRs, from a pipe, or decompressed) goes to
// `spill` once large; a mapped one stays mapped.
// How a gzip log's members are decompressed is `inflation` (see GzipLog.h).
LogText readLines(const std::string& path, JobControl* control = nullptr,
                  const SharedSpill& spill = nullptr, Inflation inflation = Inflation::Alone);

// Whether the file at `path` can be opened for reading; a directory cannot. It
// never waits: a FIFO opens without a writer and counts, a socket does not.
bool canOpenForReading(const std::string& path);

} // namespace zkv
