// Where the job's large tables live once they outgrow a threshold: shared
// mappings of an unnamed file in the output folder. The event rows, steps and
// periods of a log, or a log decompressed or joined, grow with its length; in
// anonymous memory a 10 GB log would need tens of GB. File pages are written
// out and taken back by the kernel under memory pressure, like the mapped
// log's own, so the job's private memory stays bounded by what is open.
// The file has no name: nothing is left behind, whatever ends the job. Disk
// blocks are reserved before they are mapped, so a full disk is a refused
// request (the caller then uses memory, as the job always did), never a fault.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace zkv {

class SpillFile {
public:
    // Tables of fewer than `threshold` bytes stay in memory. The file is made
    // at the first request that needs it; a folder that cannot hold it leaves
    // every table in memory.
    SpillFile(std::string directory, std::size_t threshold);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    std::size_t threshold() const { return threshold_; }
    // Whether a table of `bytes` belongs in the file.
    bool wants(std::size_t bytes) const { return bytes >= threshold_; }

    // `bytes` (whole pages) of zeroed storage that keeps its address, or
    // nullptr where the file cannot take them. Any thread.
    void* map(std::size_t bytes);
    // Gives back what map returned, with the same size.
    static void unmap(void* at, std::size_t bytes);

    // A file of its own for storage that grows in place (see GrowingBuffer),
    // or -1; the caller closes it.
    int openUnnamed() const;

private:
    std::string directory_;
    std::size_t threshold_;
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
