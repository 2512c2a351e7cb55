// A gzip log read while it is decompressed: a thread of its own
// decompresses it into memory that grows in place, and the analysis reads each
// piece once it is final, so that the log costs little more than its
// analysis. Every byte is what inflateLog would have made.
#pragma once

#include "JobControl.h"
#include "LogText.h"
#include "MappedFile.h"
#include "SecondThread.h"
#include "SpillFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zkv {

class InflatingLog {
public:
    // The gzip log at `path` being decompressed, where it is read so: a
    // regular file of gzip data, of at least 1 MiB unless `always`, where the
    // process may run on two cores or more (ISA-L's decompression costs the
    // analysis less than waiting for it). With `always` false, never, nor in a
    // one-thread build. Otherwise none, and nothing done: the caller
    // reads the file as any other. Begins the job's reading stage, which ends
    // at once: the decompression's progress is the analysis's.
    static std::unique_ptr<InflatingLog> open(const std::string& path, JobControl* control,
                                              const SharedSpill& spill, std::optional<bool> always);
    ~InflatingLog(); // stops the decompression, whether or not it was done
    InflatingLog(const InflatingLog&) = delete;
    InflatingLog& operator=(const InflatingLog&) = delete;

    // The address space the log's bytes fill from its start, never moving.
    std::string_view room() const { return room_; }
    std::uint64_t compressedSize() const { return file_->bytes().size(); }

    struct Bytes {
        std::string_view text; // the log's first bytes, final
        bool whole = false;    // all of them
    };
    // Waits until at least `size` bytes are final, or all are. Raises what
    // ended the decompression, if it failed or was stopped.
    Bytes waitFor(std::size_t size);
    // How many compressed bytes the log's first `size` bytes came from, about.
    std::uint64_t consumedFor(std::size_t size) const;
    // Waits for the end of the decompression. Raises what ended it, if it
    // failed or was stopped.
    void waitForEnd() { waitFor(SIZE_MAX); }
    // The whole log, once decompressed. Raises what ended the decompression.
    LogText finish();

private:
    InflatingLog(std::unique_ptr<MappedFile> file, std::string path, JobControl* control,
                 const SharedSpill& spill);
    void run();

    std::unique_ptr<MappedFile> file_;
    std::string path_;
    JobControl* control_;
    JobControl own_;        // stops the decompression: the job's stop, or the end of the analysis
    GrowingBuffer buffer_;  // grown by the decompression's thread alone until the end
    std::string_view room_; // the buffer's address space
    mutable std::mutex mutex_;
    std::condition_variable grown_;
    std::size_t final_ = 0;
    // After each piece: the bytes final, and the compressed bytes they came from.
    std::vector<std::pair<std::size_t, std::uint64_t>> pieces_;
    bool ended_ = false;
    std::exception_ptr failure_;
    SecondThread thread_; // last: it starts once everything above is made
};

} // namespace zkv
