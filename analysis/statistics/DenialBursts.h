// Denials per product and user (names compared byte for byte), folded into
// bursts, as a timeline sink. A denial counted at most `window` seconds after
// the pair's previous one joins its burst; a burst is a true denial unless a
// checkout of the pair counts from its first denial to `window` seconds after
// its last, both ends included, downtime or not. A burst is settled once a
// checkout or denial of the pair comes after its window, or at the end. With a
// range, the totals count the denials in it and the bursts that begin in it;
// those outside it still chain and fold.
#pragma once

#include "PairTable.h"
#include "Timeline.h"
#include "UsageStatistics.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zkv {

class DenialBursts {
public:
    explicit DenialBursts(std::uint32_t window);

    // `marks` are those of the checkout's product and user.
    void checkout(const TimelineState& s, PairMarks& marks) {
        marks.lastCheckout = s.now;
        if (marks.burstOpen) {
            checkoutInWindow(s, marks);
        }
    }
    // `period` names the period open at the denial, handed back with a true
    // denial; `marks` are those of its product and user, when both were ever
    // checked out (else nullptr).
    void denial(const TimelineState& s, const TimelineEvent& event, std::uint64_t period,
                PairMarks* marks);
    void finished();

    // A true denial whose first denial was observed, of a product of the Summary.
    struct TrueDenial {
        std::uint64_t period = 0;
        std::uint32_t product = 0;
    };
    // Those settled since the caller last emptied the list.
    std::vector<TrueDenial>& settled() { return settled_; }

    // Sorted by product, then user, in unsigned byte order.
    std::vector<DenialTotals> totals() const;

private:
    struct Pair {
        DenialTotals totals;
        std::uint32_t product = TimelineEvent::none; // of the Summary
        bool open = false;                           // a burst that may still grow or be folded
        bool folded = false;                         // a checkout came inside its window
        bool counted = false;                        // its first denial was observed
        bool inRange = false;                        // its first denial lies in the range
        std::int64_t lastDenial = 0;
        std::uint64_t period = 0;
    };
    struct NamesHash {
        std::size_t operator()(const std::pair<std::string_view, std::string_view>& names) const;
    };

    void checkoutInWindow(const TimelineState& s, PairMarks& marks);
    Pair& pairOf(const TimelineEvent& event, PairMarks* marks);
    void settle(Pair& pair);

    std::int64_t window_;
    std::vector<Pair> pairs_;
    std::unordered_map<std::pair<std::string_view, std::string_view>, std::uint32_t, NamesHash>
        index_;
    std::vector<TrueDenial> settled_;
};

} // namespace zkv
