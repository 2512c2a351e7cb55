// Progress and cancellation of one job, between the job and the shell that
// runs it. The job's long loops move the progress and check for a stop every
// few thousand items; the shell reads the progress from any thread (the window
// polls it on a timer) and asks for a stop, which may come from a signal
// handler: it is one lock-free atomic flag. A job without a control runs as if
// none of this existed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zkv {

// What a job raises once it has seen a stop. No error of the family and no
// failure to report: the shells recognise it by its type.
class JobCancelledException : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

enum class JobStage : std::uint8_t { Reading, Analysing, Writing };

struct JobProgress {
    JobStage stage = JobStage::Reading;
    double fraction = 0;         // of the stage's work, from 0 to 1; 0 while unknown
    std::string report;          // Writing: the file name of the report being written
    std::size_t reportIndex = 0; // Writing: of the report being written, from 0
    std::size_t reportCount = 0;
};

class JobControl {
public:
    // The shell's side, from any thread.
    void requestStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested() const noexcept { return stop_.load(std::memory_order_relaxed); }
    // Whether the job has seen the stop and is ending: all that is left of it
    // is letting go of what it made, which a shell need not wait for.
    bool stopSeen() const noexcept { return seen_.load(std::memory_order_acquire); }
    JobProgress progress() const;

    // The job's side.
    void throwIfStopped() const {
        if (stopRequested()) {
            seen_.store(true, std::memory_order_release);
            throw JobCancelledException();
        }
    }
    // Begins a stage of `total` units of work (bytes of the log while reading,
    // lines of the reports while writing); 0 when the total is not known.
    void beginStage(JobStage stage, std::uint64_t total);
    void setDone(std::uint64_t units) noexcept {
        done_.store(units, std::memory_order_relaxed);
        moved();
    }
    void addDone(std::uint64_t units) noexcept {
        done_.fetch_add(units, std::memory_order_relaxed);
        moved();
    }

    // Called each time the job moves its progress, on the thread that moved
    // it, for a shell that would rather hear than poll; it must not raise.
    // Set before the job starts.
    void setListener(std::function<void()> listener) { listener_ = std::move(listener); }
    // Writing: the next report, one of `count`, by its path. Raises
    // JobCancelledException when a stop was asked for.
    void beginReport(std::string_view path, std::size_t count);

private:
    void moved() const noexcept {
        if (listener_) {
            listener_();
        }
    }

    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler asks for a stop");
    std::function<void()> listener_;
    std::atomic<bool> stop_ = false;
    mutable std::atomic<bool> seen_ = false;
    std::atomic<std::uint64_t> done_ = 0;
    mutable std::mutex mutex_; // for what follows
    JobStage stage_ = JobStage::Reading;
    std::uint64_t total_ = 0;
    std::string report_;
    std::size_t reportIndex_ = 0;
    std::size_t reportCount_ = 0;
    std::size_t reportsBegun_ = 0;
};

// A loop's part of its stage: the loop's `count` items make the share [from,
// to) of the stage's work. `reached(item)`, called every few thousand items,
// checks for a stop (raising JobCancelledException) and moves the progress;
// without a control it does nothing.
class JobShare {
public:
    // The units of a stage that is shared out among loops.
    static constexpr std::uint64_t units = 1000000;
    // Items of a loop over events between two calls of `reached`: far below a
    // millisecond of work, far above the cost of a look.
    static constexpr std::size_t eventInterval = 65536;

    JobShare() = default;
    JobShare(JobControl* control, std::uint64_t count, double from, double to)
        : control_(control), start_(std::uint64_t(from * double(units))),
          perItem_(count == 0 ? 0 : (to - from) * double(units) / double(count)) {}
    // For a loop that only looks for a stop, beside another that moves the progress.
    static JobShare stopOnly(JobControl* control) {
        JobShare share;
        share.control_ = control;
        share.moves_ = false;
        return share;
    }

    void reached(std::uint64_t item) const {
        if (control_ != nullptr) {
            control_->throwIfStopped();
            if (moves_) {
                control_->setDone(start_ + std::uint64_t(double(item) * perItem_));
            }
        }
    }
    // For a loop on a thread that must not raise: moves the progress as
    // `reached` does, and says false at a stop, for the loop to end early. Its
    // thread is joined before the stop leaves the job.
    bool advance(std::uint64_t item) const noexcept {
        if (control_ == nullptr) {
            return true;
        }
        if (control_->stopRequested()) {
            return false;
        }
        if (moves_) {
            control_->setDone(start_ + std::uint64_t(double(item) * perItem_));
        }
        return true;
    }

private:
    JobControl* control_ = nullptr;
    std::uint64_t start_ = 0;
    double perItem_ = 0;
    bool moves_ = true;
};

} // namespace zkv
