#include "PackedText.h"

namespace zkv {

// Whatever `pack` could not place in the log: the empty text, texts from
// elsewhere, and texts of the log too long or too far in to pack.
PackedText PackedTexts::keepAside(std::string_view text) {
    PackedText packed;
    if (text.empty()) {
        return packed;
    }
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
    packed.bits_ = slot->second << lengthBits | outsideMark;
    recent_[nextRecent_] = {text.data(), text.size(), packed.bits_};
    nextRecent_ = (nextRecent_ + 1) % recent_.size();
    return packed;
}

} // namespace zkv
