/*
 * Groups denials per product and user pair into bursts and keeps per-pair totals, looking pairs up
 * by the two names or by the pair's marks. denial() either extends the pair's open burst, when
 * within window_ of its last denial, or settles it and opens a new one. checkout() folds or
 * settles an open burst through checkoutInWindow(). settle() counts an unfolded burst as a true
 * denial and queues it in settled_ for the caller to drain. finished() settles every burst still
 * open.
 */
#include "DenialBursts.h"

#include "TextOps.h"

#include <algorithm>

namespace zkv {

DenialBursts::DenialBursts(std::uint32_t window) : window_(window) {}

std::size_t DenialBursts::NamesHash::operator()(
    const std::pair<std::string_view, std::string_view>& names) const {
    return std::size_t(hashText(names.first) * 31 + hashText(names.second));
}

// With window 60 and a last denial at 100, a checkout at 160 folds the burst and one at 161
// settles it; clearing burstOpen stops later checkouts from reaching here.
void DenialBursts::checkoutInWindow(const TimelineState& s, PairMarks& marks) {
    Pair& pair = pairs_[marks.denials];
    if (s.now <= pair.lastDenial + window_) {
        pair.folded = true;
    } else {
        settle(pair);
        marks.burstOpen = 0;
    }
}

void DenialBursts::denial(const TimelineState& s, const TimelineEvent& event, std::uint64_t period,
                          PairMarks* marks) {
    Pair& pair = pairOf(event, marks);
    if (s.inRange) {
        // Only the pair's first in-range denial sets first.
        if (pair.totals.denials++ == 0) {
            pair.totals.first = s.now;
        }
        pair.totals.last = s.now;
    }
    // The window slides: with window 60 and lastDenial 100, a denial at 160 joins the burst and
    // moves lastDenial to 160, so one at 220 still joins.
    if (pair.open && s.now <= pair.lastDenial + window_) {
        pair.lastDenial = s.now;
        return;
    }
    if (pair.open) {
        settle(pair);
    }
    pair.open = true;
    if (marks != nullptr) {
        marks->burstOpen = 1;
    }
    pair.lastDenial = s.now;
    // A burst is queued on settling only if it began outside downtime and its product is one of
    // the Summary's.
    pair.counted = !s.downtime && pair.product != TimelineEvent::none;
    pair.inRange = s.inRange;
    pair.period = period;
    // A checkout before the denial in the log, in the same second, folds it too.
    pair.folded = marks != nullptr && marks->lastCheckout == s.now;
}

void DenialBursts::finished() {
    for (Pair& pair : pairs_) {
        if (pair.open) {
            settle(pair);
        }
    }
}

std::vector<DenialTotals> DenialBursts::totals() const {
    std::vector<DenialTotals> totals;
    totals.reserve(pairs_.size());
    for (const Pair& pair : pairs_) {
        // Pairs with no denial in range are left out.
        if (pair.totals.denials > 0) {
            totals.push_back(pair.totals);
        }
    }
    std::sort(totals.begin(), totals.end(), [](const DenialTotals& a, const DenialTotals& b) {
        return std::pair(a.product, a.user) < std::pair(b.product, b.user);
    });
    return totals;
}

DenialBursts::Pair& DenialBursts::pairOf(const TimelineEvent& event, PairMarks* marks) {
    // Names of the Summary's lists have marks that lead to their record.
    if (marks != nullptr && marks->denials != PairMarks::none) {
        return pairs_[marks->denials];
    }
    // A new pair gets index pairs_.size(), which the emplace_back below makes valid.
    const auto [entry, added] = index_.try_emplace(std::pair(event.deniedProduct, event.deniedUser),
                                                   std::uint32_t(pairs_.size()));
    if (added) {
        Pair& pair = pairs_.emplace_back();
        pair.totals.product = event.deniedProduct;
        pair.totals.user = event.deniedUser;
        pair.product = event.product;
    }
    if (marks != nullptr) {
        marks->denials = entry->second & PairMarks::none;
    }
    return pairs_[entry->second];
}

// A folded burst counts nothing; otherwise the in-range count and the settled_ queue are fed
// independently.
void DenialBursts::settle(Pair& pair) {
    pair.open = false;
    if (pair.folded) {
        return;
    }
    if (pair.inRange) {
        ++pair.totals.trueDenials;
    }
    if (pair.counted) {
        settled_.push_back({pair.period, pair.product});
    }
}

} // namespace zkv
