#include "MappedFile.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zkv {
namespace {

// What the SIGBUS handler may read of one mapping: plain atomics, nothing that
// locks or allocates.
struct Guarded {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0}; // of the mapped pages
    std::atomic<bool> cut{false};
};

// A month of daily logs open at once; past that, files are read instead.
std::array<Guarded, 128> guarded;
std::uintptr_t pageSize = 4096;
struct sigaction previousAction {};

std::uintptr_t pagesEnd(std::uintptr_t begin, std::size_t size) {
    return (begin + size + pageSize - 1) & ~(pageSize - 1);
}

void passOnBusError(int signal, siginfo_t* info, void* context) {
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // The default action, as if no handler had been here: the signal stays
    // blocked until the handler returns, then ends the program.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
    ::raise(SIGBUS);
}

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Guarded& mapping : guarded) {
        const std::uintptr_t begin = mapping.begin.load();
        if (begin == 0 || address < begin || address >= mapping.end.load()) {
            continue;
        }
        // The file ends before this page now: from here to the end of the
        // mapping, zero pages stand in, and the access is retried on them.
        const std::uintptr_t page = address & ~(pageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), mapping.end.load() - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) {
            break;
        }
        mapping.cut.store(true);
        return;
    }
    passOnBusError(signal, info, context);
}

bool installHandler() {
    pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previousAction) == 0;
}

} // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, std::size_t size, bool populated) {
    static const bool handlerInstalled = installHandler();
    if (!handlerInstalled || size == 0) {
        return nullptr;
    }
    std::size_t slot = 0;
    while (slot < guarded.size() && guarded[slot].taken.exchange(true)) {
        ++slot;
    }
    if (slot == guarded.size()) {
        return nullptr;
    }
    void* at =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (populated ? MAP_POPULATE : 0), fd, 0);
    Guarded& mapping = guarded[slot];
    if (at == MAP_FAILED) {
        mapping.taken.store(false);
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(at);
    mapping.cut.store(false);
    mapping.end.store(pagesEnd(begin, size));
    mapping.begin.store(begin);
    // Callers close their descriptor once mapped; the size is asked of this one.
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return std::unique_ptr<MappedFile>(
        new MappedFile(static_cast<const char*>(at), size, slot, kept));
}

MappedFile::~MappedFile() {
    Guarded& mapping = guarded[slot_];
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    mapping.begin.store(0);
    ::munmap(const_cast<char*>(data_), pagesEnd(begin, size_) - begin);
    mapping.end.store(0);
    mapping.taken.store(false);
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool MappedFile::populate(std::size_t offset, std::size_t size) const {
    // Page-aligned, as the call needs; a file cut short makes it fail, not fault.
    const auto begin = reinterpret_cast<std::uintptr_t>(data_) + offset;
    const std::uintptr_t aligned = begin & ~(pageSize - 1);
    return ::madvise(reinterpret_cast<void*>(aligned), begin + size - aligned,
                     MADV_POPULATE_READ) == 0;
}

bool MappedFile::cut() const {
    if (guarded[slot_].cut.load()) {
        return true;
    }
    struct stat info {};
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 && info.st_size >= 0 &&
           std::size_t(info.st_size) < size_;
}

bool MappedFile::moveTo(char* to) noexcept {
    Guarded& mapping = guarded[slot_];
    const auto begin = reinterpret_cast<std::uintptr_t>(data_);
    const std::size_t length = pagesEnd(begin, size_) - begin;
    // The page where the file ends is copied into the caller's memory, where
    // it stays: writable, and never a fault if the file is cut.
    const std::size_t whole = size_ / pageSize * pageSize;
    std::memcpy(to + whole, data_ + whole, size_ - whole);
    if (whole > 0) {
        mapping.begin.store(0);
        if (::mremap(const_cast<char*>(data_), whole, whole, MREMAP_MAYMOVE | MREMAP_FIXED, to) ==
            MAP_FAILED) {
            mapping.begin.store(begin);
            return false;
        }
    }
    if (whole < length) {
        ::munmap(const_cast<char*>(data_) + whole, length - whole);
    }
    data_ = to;
    mapping.end.store(reinterpret_cast<std::uintptr_t>(to) + length);
    mapping.begin.store(reinterpret_cast<std::uintptr_t>(to));
    return true;
}

} // namespace zkv
