/*
 * Implements the locked side of JobControl: the shell's snapshot of progress, and the job's start
 * of stages and reports. All of these take the one mutex, while the done count stays an atomic
 * that moves without it.
 */
#include "JobControl.h"

#include <algorithm>

namespace zkv {

JobProgress JobControl::progress() const {
    JobProgress progress;
    const std::lock_guard lock(mutex_);
    progress.stage = stage_;
    if (total_ > 0) {
        const auto done = double(done_.load(std::memory_order_relaxed));
        // The done count may pass the total, so the fraction is capped at 1. With a total of 0 it
        // stays 0, meaning unknown.
        progress.fraction = std::min(1.0, done / double(total_));
    }
    progress.report = report_;
    progress.reportIndex = reportIndex_;
    progress.reportCount = reportCount_;
    return progress;
}

void JobControl::beginStage(JobStage stage, std::uint64_t total) {
    const std::lock_guard lock(mutex_);
    stage_ = stage;
    total_ = total;
    done_.store(0, std::memory_order_relaxed);
    report_.clear();
    reportIndex_ = 0;
    reportCount_ = 0;
    reportsBegun_ = 0;
}

void JobControl::beginReport(std::string_view path, std::size_t count) {
    // Checked before the lock is taken, so a stop raises without touching the report fields.
    throwIfStopped();
    const std::size_t slash = path.find_last_of('/');
    const std::lock_guard lock(mutex_);
    // Indexes count the reports begun since the last beginStage: the third call gets index 2.
    reportIndex_ = reportsBegun_++;
    report_.assign(slash == std::string_view::npos ? path : path.substr(slash + 1));
    reportCount_ = count;
}

} // namespace zkv
