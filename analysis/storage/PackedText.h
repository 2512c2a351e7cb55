// Event fields as 8-byte references into the log instead of 16-byte views: on
// a gigabyte of log the event rows are the largest block of memory, and every
// byte of them is fresh memory the job must touch.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zkv {

class PackedText {
    friend class PackedTexts;
    std::uint64_t bits_ = 0; // offset into the log, then length; 0 is the empty text
};

// Packs and unpacks the texts of one log. A text outside the log (a fixed word)
// or too long to pack is kept in a side list, once per distinct content; it must
// outlive the packs and keep its bytes, as the fixed words, literals, do.
class PackedTexts {
public:
    PackedTexts() = default;
    explicit PackedTexts(std::string_view log) : base_(log.data()), size_(log.size()) {}

    PackedText pack(std::string_view text) {
        // Nearly every text lies in the log: packed here, without a call. A text
        // before the log wraps to a large offset and goes the long way.
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(base_);
        if (!text.empty() && offset < size_ && text.size() <= size_ - offset &&
            text.size() < outsideMark && offset < offsetLimit) {
            PackedText packed;
            packed.bits_ = std::uint64_t(offset) << lengthBits | text.size();
            return packed;
        }
        return keepAside(text);
    }

    std::string_view unpack(PackedText text) const {
        const std::uint64_t length = text.bits_ & lengthMask;
        const std::uint64_t offset = text.bits_ >> lengthBits;
        if (length == outsideMark) {
            return outside_[offset];
        }
        return {base_ + offset, std::size_t(length)};
    }

private:
    PackedText keepAside(std::string_view text);

    static constexpr unsigned lengthBits = 24;
    static constexpr std::uint64_t lengthMask = (std::uint64_t(1) << lengthBits) - 1;
    static constexpr std::uint64_t outsideMark = lengthMask;
    static constexpr std::uint64_t offsetLimit = std::uint64_t(1) << (64 - lengthBits);

    const char* base_ = nullptr;
    std::size_t size_ = 0;
    // The fixed words come by the million and from a handful of addresses: the
    // last few addresses seen skip the map.
    struct Recent {
        const char* data = nullptr;
        std::size_t size = 0;
        std::uint64_t bits = 0;
    };
    std::array<Recent, 4> recent_{};
    std::size_t nextRecent_ = 0;
    std::vector<std::string_view> outside_;
    std::unordered_map<std::string_view, std::uint64_t> outsideIndex_;
};

} // namespace zkv
