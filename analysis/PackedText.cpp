/*
 * Turns a text view into one PackedText word. A text inside the log's bytes becomes its offset and
 * length. Any other text becomes an index into the list of outside texts, with the length field
 * set to outsideMark.
 */
#include "PackedText.h"

#include <functional>

namespace zkv {

PackedText PackedTexts::packElsewhere(std::string_view text) {
    PackedText packed;
    if (text.empty()) {
        return packed;
    }
    // Pointers into different objects only compare reliably through std::less.
    const std::less<const char*> before;
    // The text must start within base_ to base_+size_ and end no later than the log's end.
    const bool inLog = !before(text.data(), base_) && !before(base_ + size_, text.data()) &&
                       text.size() <= std::size_t(base_ + size_ - text.data());
    if (inLog) {
        const auto offset = std::uint64_t(text.data() - base_);
        if (text.size() < outsideMark && offset < offsetLimit) {
            packed.bits_ = offset << lengthBits | text.size();
            return packed;
        }
    }
    // A repeat of the same view, matched by address and size, skips the map lookup.
    for (const Recent& seen : recent_) {
        if (seen.data == text.data() && seen.size == text.size()) {
            packed.bits_ = seen.bits;
            return packed;
        }
    }
    // Few distinct texts ever come here (the fixed words, absurdly long tokens).
    const auto [slot, isNew] = outsideIndex_.try_emplace(text, outside_.size());
    if (isNew) {
        outside_.push_back(text);
    }
    // In-log texts need a length below outsideMark, so the length field alone tells the two kinds
    // apart. Equal texts at different addresses share one index, because the map is keyed by
    // content.
    packed.bits_ = slot->second << lengthBits | outsideMark;
    recent_[nextRecent_] = {text.data(), text.size(), packed.bits_};
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    return packed;
}

} // namespace zkv
