// A regular file mapped into memory straight from the page cache, instead of
// copied into fresh memory: on a gigabyte of log that copy is about a tenth of
// the job, and fresh memory is what a machine under pressure has least of.
//
// A mapped file cut short by another process (log rotation by copy and
// truncate) would end the program with SIGBUS when a page past its new end is
// touched. Such pages read as zero bytes instead, and the mapping remembers it,
// so that whoever read the bytes can refuse what it made of them. A cut within
// the last page faults nowhere, and one whose pages no one touched yet faults
// later: asking the file's size finds both.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace zkv {

class MappedFile {
public:
    // The first `size` bytes of the open file `fd`, with every page already
    // mapped unless `populated` is false; nullptr when the file cannot be
    // mapped (the caller reads it).
    static std::unique_ptr<MappedFile> map(int fd, std::size_t size, bool populated = true);
    // Brings the pages of `size` bytes from `offset` into memory; false when
    // the system cannot (the pages then come in as they are read).
    bool populate(std::size_t offset, std::size_t size) const;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {data_, size_}; }
    // Whether the file was found shorter than its mapping since it was mapped,
    // by a page that faulted or, asked now, by its size.
    bool cut() const;
    // Moves the mapped pages to `to`, page-aligned writable memory of the
    // caller's as long, which the mapping then owns; the page where the file
    // ends inside one is not moved but copied there, so that what follows the
    // file's end in it may be written. False, and the mapping where it was,
    // where the system will not move it.
    bool moveTo(char* to) noexcept;

private:
    MappedFile(const char* data, std::size_t size, std::size_t slot, int fd)
        : data_(data), size_(size), slot_(slot), fd_(fd) {}

    const char* data_;
    std::size_t size_;
    std::size_t slot_; // in the table the SIGBUS handler searches
    int fd_;           // the file's own, for its size; -1 when none could be kept
};

} // namespace zkv
