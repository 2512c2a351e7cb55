// Where the job's large tables live once those in memory reach the job's
// budget: shared mappings of an unnamed file in the output folder. The event
// rows, steps and periods of a log, or a log decompressed or joined, grow with
// its length; in anonymous memory a 10 GB log would need tens of GB. File
// pages are written out and taken back by the kernel under memory pressure,
// like the mapped log's own, so the job's private memory stays within the
// budget. Writing them out costs time (once dirty pages pass the kernel's
// background ratio, about a fifth of a 1 GB log's job), so a machine with room
// keeps the tables in memory: the default budget is a share of the memory available.
// The file has no name: nothing is left behind, whatever ends the job. Disk
// blocks are reserved before they are mapped, so a full disk is a refused
// request, never a fault. The tables need 1.3 to 1.6 times the log: an output
// folder without that room (or without a free inode) hands them on to the
// temporary folder, and only where that has none either do they stay in
// memory, as the job always did, which a job inside a memory limit may not
// survive; either way the job says so.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace zkv {

class SpillFile {
public:
    // Tables stay in memory while those there total at most `budget` bytes.
    // The file is made in `directory` at the first request that needs it;
    // from the first request that folder cannot hold on, in `fallback`, and
    // from the first that neither can, every table stays in memory. An empty
    // `directory`: no file at all.
    SpillFile(std::string directory, std::size_t budget, std::string fallback = temporaryFolder());
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // A quarter of the memory available to the process as it starts a job:
    // what the system has free, within its memory cgroup's limit.
    static std::size_t defaultBudget();
    // $TMPDIR, else /tmp.
    static std::string temporaryFolder();

    // Whether `bytes` more of tables may be kept in memory; if so they are
    // counted against the budget until given back. Any thread.
    bool keepInMemory(std::size_t bytes);
    void givenBack(std::size_t bytes);

    // `bytes` (whole pages) of zeroed storage that keeps its address, or
    // nullptr where the file cannot take them. Any thread.
    void* map(std::size_t bytes);
    // The same storage in place of the caller's own address space at `at`
    // (page-aligned), so that storage growing in place may spill: `at`, or
    // nullptr where the file cannot take them (the caller's pages then stay).
    void* mapAt(char* at, std::size_t bytes);
    // Gives back what map returned, with the same size.
    static void unmap(void* at, std::size_t bytes);

    // A file of its own with `bytes` reserved from its start, for storage
    // that grows by itself (see GrowingBuffer), or -1; the caller closes it.
    int openReserved(std::size_t bytes);

    // What the user should hear when the tables could not all go into the
    // directory, as a warning of the job; empty while they could.
    std::string warning() const;

private:
    // Makes `fd_` a file of the folder in use, moving on from a folder that
    // takes none; false once no folder is left. Under the lock.
    bool haveFile();
    // The folder in use takes no more: `error` says why, and the next is used.
    void leaveFolder(int error);

    std::size_t budget_;
    std::atomic<std::size_t> inMemory_ = 0;
    mutable std::mutex mutex_; // for what follows
    std::string folders_[2];   // the directory, then the fallback
    std::size_t folderCount_ = 0;
    std::size_t inUse_ = 0;  // of folders_; folderCount_ once none is left
    int errors_[2] = {0, 0}; // why each folder was left
    int fd_ = -1;            // the shared file, in folders_[inUse_]
    std::size_t end_ = 0;    // bytes of it given out
};

// Rounds up to whole pages.
std::size_t wholePages(std::size_t size);

// The job's spill file, shared by what it made: LogText and the tables hold it.
using SharedSpill = std::shared_ptr<SpillFile>;

} // namespace zkv
