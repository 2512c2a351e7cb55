#include "InflatingLog.h"

#include "Errors.h"
#include "GzipLog.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkv {
namespace {

// Below this, the whole decompression takes less than a thread's start matters.
constexpr std::size_t smallestBeside = std::size_t(1) << 20;

} // namespace

std::unique_ptr<InflatingLog> InflatingLog::open(const std::string& path, JobControl* control,
                                                 const SharedSpill& spill,
                                                 std::optional<bool> always) {
    // On one core the decompression would only take turns with the analysis.
    if (oneThread || always == false || (!always && coresAvailable() < 2)) {
        return nullptr;
    }
    // Only a regular file is opened here: opening a FIFO would let its writer in.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return nullptr;
    }
    // A plain log is mapped once, by the reading that follows.
    char magic[2] = {};
    std::unique_ptr<MappedFile> file;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        (always || std::size_t(info.st_size) >= smallestBeside) &&
        ::pread(fd, magic, sizeof magic, 0) == ssize_t(sizeof magic) &&
        isGzip(std::string_view(magic, sizeof magic))) {
        file = MappedFile::map(fd, std::size_t(info.st_size), control == nullptr);
    }
    ::close(fd);
    if (!file) {
        return nullptr;
    }
    if (control != nullptr) {
        control->beginStage(JobStage::Reading, file->bytes().size());
        control->setDone(file->bytes().size());
    }
    return std::unique_ptr<InflatingLog>(new InflatingLog(std::move(file), path, control, spill));
}

InflatingLog::InflatingLog(std::unique_ptr<MappedFile> file, std::string path, JobControl* control,
                           const SharedSpill& spill)
    : file_(std::move(file)), path_(std::move(path)), control_(control),
      buffer_(roomInPlace(file_->bytes(), spill)), room_(buffer_.data(), buffer_.limit()),
      thread_([this] { run(); }) {}

InflatingLog::~InflatingLog() {
    own_.requestStop();
    thread_.join();
}

void InflatingLog::run() {
    std::exception_ptr failure;
    try {
        inflateInPieces(file_->bytes(), path_, &own_, buffer_,
                        [this](std::size_t size, std::size_t consumed) {
                            if (control_ != nullptr && control_->stopRequested()) {
                                own_.requestStop();
                            }
                            {
                                const std::lock_guard lock(mutex_);
                                final_ = size;
                                pieces_.emplace_back(size, consumed);
                            }
                            grown_.notify_all();
                        });
        // Zeros read from a cut may still have ended the data well.
        if (file_->cut()) {
            throw CannotOpenFileException(path_);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
        failure_ = failure;
    }
    grown_.notify_all();
}

InflatingLog::Bytes InflatingLog::waitFor(std::size_t size) {
    std::unique_lock lock(mutex_);
    grown_.wait(lock, [&] { return ended_ || final_ >= size; });
    if (failure_) {
        const std::exception_ptr failure = failure_;
        lock.unlock();
        if (control_ != nullptr) {
            // A stop of the job is the job's to raise, so that its shell sees it.
            control_->throwIfStopped();
        }
        std::rethrow_exception(failure);
    }
    return {{buffer_.data(), final_}, ended_};
}

std::uint64_t InflatingLog::consumedFor(std::size_t size) const {
    const std::lock_guard lock(mutex_);
    const auto piece = std::lower_bound(
        pieces_.begin(), pieces_.end(), size,
        [](const std::pair<std::size_t, std::uint64_t>& p, std::size_t s) { return p.first < s; });
    return piece == pieces_.end() ? compressedSize() : piece->second;
}

LogText InflatingLog::finish() {
    waitForEnd();
    thread_.join();
    const std::size_t size = final_;
    buffer_.shrink(size);
    LogText text = LogText::adoptWithoutCarriageReturns(std::move(buffer_), size);
    text.setMayEndUnfinished(true);
    return text;
}

} // namespace zkv
