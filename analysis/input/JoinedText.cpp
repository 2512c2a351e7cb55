// LogText::join: the parts' pages moved into one reservation, end to end.
#include "LogText.h"

#include <new>
#include <sys/mman.h>

namespace zkv {
namespace {

// Parts that cannot move are copied in pieces of this size.
constexpr std::size_t copyPiece = std::size_t(16) << 20;

} // namespace

ReservedPages::~ReservedPages() {
    for (const auto& [at, bytes] : ranges_) {
        ::munmap(at, bytes);
    }
}

ReservedPages& ReservedPages::operator=(ReservedPages&& other) noexcept {
    if (this != &other) {
        ReservedPages gone(std::move(*this));
        ranges_ = std::exchange(other.ranges_, {});
    }
    return *this;
}

void ReservedPages::add(char* at, std::size_t bytes) {
    if (bytes > 0) {
        ranges_.emplace_back(at, bytes);
    }
}

std::optional<std::size_t> LogText::cutPart() const {
    if (mapped_ && mapped_->cut()) {
        return 0;
    }
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        if (parts_[k].wasCut()) {
            return k;
        }
    }
    return std::nullopt;
}

LogText LogText::join(std::vector<LogText> parts, const JobControl* control) {
    if (parts.empty()) {
        return {};
    }
    // Each part but the last ends in at least one LF, as if it ended its last line.
    std::vector<std::size_t> begins;
    std::size_t total = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        begins.push_back(total);
        total += wholePages(parts[k].size_ + (k + 1 < parts.size() ? 1 : 0));
    }
    LogText text;
    char* base = nullptr;
    if (total > 0) {
        void* at = ::mmap(nullptr, total, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) {
            throw std::bad_alloc();
        }
        base = static_cast<char*>(at);
    }
    // Every page is owned once: by the part that moved into it, else by the text.
    std::vector<std::size_t> copied;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        LogText& part = parts[k];
        char* const slot = base + begins[k];
        const std::size_t slotSize = (k + 1 < parts.size() ? begins[k + 1] : total) - begins[k];
        std::size_t moved = 0;
        if (part.mapped_ && part.mapped_->moveTo(slot)) {
            moved = wholePages(part.size_);
        } else if (!part.mapped_ && part.size_ > 0 && part.data_ == part.grown_.data()) {
            part.grown_.shrink(part.size_);
            if (part.grown_.capacity() <= slotSize && part.grown_.moveTo(slot)) {
                moved = part.grown_.capacity();
            }
        }
        if (moved > 0) {
            part.data_ = slot;
        } else if (part.size_ > 0) {
            copied.push_back(k);
        }
        text.pages_.add(slot + moved, slotSize - moved);
    }
    for (const std::size_t k : copied) {
        LogText& part = parts[k];
        for (std::size_t at = 0; at < part.size_; at += copyPiece) {
            if (control != nullptr) {
                control->throwIfStopped();
            }
            std::memcpy(base + begins[k] + at, part.data_ + at,
                        std::min(copyPiece, part.size_ - at));
        }
    }
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        std::memset(base + begins[k] + parts[k].size_, '\n',
                    begins[k + 1] - begins[k] - parts[k].size_);
    }
    text.data_ = base == nullptr ? "" : base;
    text.size_ = begins.back() + parts.back().size_;
    text.mayEndUnfinished_ = parts.back().mayEndUnfinished_;
    // A copied part's own bytes are needed no more; a mapped one costs no
    // memory of its own, and still tells of a cut.
    for (const std::size_t k : copied) {
        if (!parts[k].mapped_) {
            parts[k] = LogText();
        }
    }
    text.partBegins_ = std::move(begins);
    text.parts_ = std::move(parts);
    return text;
}

} // namespace zkv
