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
// request (the caller then uses memory, as the job always did), never a fault.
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
    // The file is made at the first request that needs it; a folder that
    // cannot hold it leaves every table in memory.
    SpillFile(std::string directory, std::size_t budget);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // A quarter of the memory available to the process as it starts a job:
    // what the system has free, within its memory cgroup's limit.
    static std::size_t defaultBudget();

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

    // A file of its own for storage that grows in place (see GrowingBuffer),
    // or -1; the caller closes it.
    int openUnnamed() const;

private:
    std::string directory_;
    std::size_t budget_;
    std::atomic<std::size_t> inMemory_ = 0;
    std::mutex mutex_;
    int fd_ = -1;
    bool failed_ = false; // the folder took no file: never try again
    std::size_t end_ = 0; // bytes of the file given out
};

// Rounds up to whole pages.
std::size_t wholePages(std::size_t size);

// The job's spill file, shared by what it made: LogText and the tables hold it.
using SharedSpill = std::shared_ptr<SpillFile>;

} // namespace zkv
