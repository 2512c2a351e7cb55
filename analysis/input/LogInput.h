// The input stage: the bytes of one log, or of several logs of one server
// joined into one (LogSet.h), read the way that pays for them: mapped, read
// and compacted, decompressed first, or decompressed while the analysis reads
// them (InflatingLog.h). Later stages see one text and the map back to each
// log's lines; how the bytes came is decided here alone.
#pragma once

#include "Errors.h"
#include "FirstError.h"
#include "JobControl.h"
#include "LogFormat.h"
#include "LogSet.h"
#include "LogText.h"
#include "SpillFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zkv {

class InflatingLog;

class LogInput {
public:
    // The logs at `paths`: one is read as it is, several as LogSet reads
    // them. Whether a gzip log read alone is analysed while it is
    // decompressed is `inflateBesideAnalysis` (none: where that pays).
    LogInput(const std::vector<std::string>& paths, JobControl* control, const SharedSpill& spill,
             std::optional<bool> inflateBesideAnalysis);
    // Bytes already in memory, as if read from `path`.
    LogInput(LogText text, std::string path);
    ~LogInput();
    LogInput(const LogInput&) = delete;
    LogInput& operator=(const LogInput&) = delete;

    // Every log, in time order; the earliest first.
    const std::vector<std::string>& paths() const { return logs_.paths(); }
    // What was odd about a set of logs: duplicates left out, an order left as given.
    const std::vector<std::string>& warnings() const { return logs_.warnings(); }
    // Where each log after the first begins in the text, in bytes.
    std::vector<std::size_t> joins() const { return logs_.joins(); }

    // The format of the log's first deciding line; InvalidFileFormatException
    // when no line decides.
    LogFormat detectFormat(JobControl* control);

    // The address space the bytes fill from their start, final once arrived.
    std::string_view room() const;
    // The work of reading every byte, for the progress: compressed bytes
    // while the log is decompressed, else bytes.
    std::uint64_t progressSize() const;
    // How far reading the text's first `offset` bytes is into progressSize().
    std::uint64_t progressAt(std::size_t offset) const;

    // Whether the bytes are still arriving (decompressed while analysed).
    bool arriving() const { return inflating_ != nullptr; }
    struct Coming {
        std::string_view text; // the log's first bytes, final
        bool whole = false;    // all of them
    };
    // While arriving: waits until at least `size` bytes are final, or all
    // are; raises what ended the decompression, if it failed or was stopped.
    Coming waitFor(std::size_t size);
    // Waits for every byte, which text() then holds.
    void finish();

    // The log's bytes, once arrived.
    const LogText& text() const { return text_; }
    std::string_view bytes() const { return text_.bytes(); }

    // Runs `work` on the bytes while they may be arriving: what a failed
    // decompression raised wins over what the work made of its bytes, as it
    // would have come first.
    template <class Work> void whileArriving(Work&& work) {
        FirstError error;
        try {
            work();
            return;
        } catch (const JobCancelledException&) {
            throw;
        } catch (...) {
            error.keepCurrent(1);
        }
        try {
            waitForEnd();
        } catch (...) {
            error.keepCurrent(0);
        }
        error.raise();
    }
    // Runs `work` on the bytes, which are read until the last report is
    // written. If a file was cut short meanwhile, what was made of them is
    // refused: the log could not be read, whatever `work` raised or left.
    template <class Work> void whileRead(Work&& work) const {
        try {
            work();
        } catch (...) {
            throwIfCut();
            throw;
        }
        throwIfCut();
    }
    // Raises CannotOpenFileException naming the log if a file was cut short
    // since it was read: nothing made of its bytes can be trusted any more.
    void throwIfCut() const;
    // Runs `work`; with several logs an error about a line of the text is
    // raised again naming the log and its line there.
    template <class Work> void namingLines(Work&& work) const {
        logs_.namingLines(text_.bytes(), std::forward<Work>(work));
    }
    // The line of the byte at `offset`, as a message names it: "line N", or
    // "line N of LOG" with several logs.
    std::string lineAt(std::size_t offset) const;

private:
    // Waits for a decompression under way to end; raises what ended it, if it failed.
    void waitForEnd();

    LogSet logs_;
    LogText text_;
    // The log being decompressed while it is read, until finish().
    std::unique_ptr<InflatingLog> inflating_;
};

} // namespace zkv
