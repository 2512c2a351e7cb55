// The lock a job holds on one folder and report name while it writes, so that
// jobs writing the same reports take turns and leave one job's set whole: a
// hidden file ".<base name>.zkvlock", named like no report. Where none can be
// had (no file may be made there, or locked) the job writes unlocked.
#pragma once

#include <string>

namespace zkv {

class JobControl;

class WritingLock {
public:
    // Waits until no other job writes the reports named `baseName` in `dir`; a
    // stop of the job ends the wait with JobCancelledException.
    WritingLock(const std::string& dir, const std::string& baseName, const JobControl* control);
    // Removes the lock's file, then lets the next job in.
    ~WritingLock();
    WritingLock(const WritingLock&) = delete;
    WritingLock& operator=(const WritingLock&) = delete;

private:
    std::string path_;
    int fd_ = -1; // held; -1 when unlocked
};

} // namespace zkv
