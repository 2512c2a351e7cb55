/*
 * Renders the three statistics tables row by row into a RowSink. Each forEachRow sends a fixed
 * header row first, then formats one row per item into the reused strings of a CellTexts and hands
 * the sink views into them. Those views stay valid only until the next row is formatted, because
 * the same strings are emptied and refilled. appendQuotient does the rounded division for averages
 * and percentages, and appendNumber writes counters as decimal digits independent of locale.
 */
#include "StatisticsRows.h"

#include "CheckedAccess.h"
#include "DurationText.h"
#include "EventTime.h"

#include <array>
#include <charconv>

namespace zkv {
namespace {

// A row's cells, each rendered into a text of its own; the tables are small
// (periods times products), so names are copied too.
template <std::size_t N> class CellTexts {
public:
    // Cell c, emptied.
    std::string& operator[](std::size_t c) {
        // Emptying on access lets each row refill a cell by appending. A cell the row reaches but
        // leaves unfilled, such as the owned cell when there are no owned counts, comes out empty
        // instead of keeping the previous row's text.
        texts_[c].clear();
        return texts_[c];
    }
    RowCells cells() {
        for (std::size_t c = 0; c < N; ++c) {
            // Views are refreshed on every call because appending may reallocate a string and move
            // its characters, which would leave an earlier view dangling.
            views_[c] = texts_[c];
        }
        return views_;
    }

private:
    std::array<std::string, N> texts_;
    std::array<std::string_view, N> views_{};
};

// A 64-bit value has at most 20 digits, so the 24-char buffer always holds it, and the end pointer
// from to_chars marks exactly the digits to copy.
void appendNumber(std::uint64_t value, std::string& out) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::uint64_t seconds(std::int64_t value) {
    return std::uint64_t(value);
}

} // namespace

void appendQuotient(std::uint64_t numerator, std::uint64_t denominator, unsigned decimals,
                    std::string& out) {
    // scale becomes 10^decimals; with 2 decimals it is 100.
    std::uint64_t scale = 1;
    for (unsigned d = 0; d < decimals; ++d) {
        scale *= 10;
    }
    // Integrals of one period stay below 2^53 (a month of 2^31 licenses), so
    // the doubled, scaled numerator fits in 64 bits.
    const std::uint64_t rounded = (2 * numerator * scale + denominator) / (2 * denominator);
    appendNumber(rounded / scale, out);
    if (decimals > 0) {
        out.push_back('.');
        std::string fraction;
        appendNumber(rounded % scale, fraction);
        // The fraction is padded with leading zeros to exactly `decimals` digits. For example,
        // rounded 405 with scale 100 gives "4", then a fraction of "5" padded to ".05" rather than
        // ".5".
        out.append(decimals - fraction.size(), '0').append(fraction);
    }
}

void UsageStatisticsRows::forEachRow(RowSink& sink) const {
    static constexpr std::array<std::string_view, 13> header{"Period",
                                                             "Product",
                                                             "Licenses owned",
                                                             "Peak in use",
                                                             "Time at peak (HH:MM:SS)",
                                                             "Average in use",
                                                             "Utilisation (%)",
                                                             "Time at capacity (HH:MM:SS)",
                                                             "Time observed (HH:MM:SS)",
                                                             "Checkouts",
                                                             "Users",
                                                             "Denials",
                                                             "True denials"};
    sink.row(header);
    // Without owned counts, the owned, utilisation and capacity cells are left empty in every row.
    const bool owned = statistics_.hasOwned();
    CellTexts<13> cells;
    const std::span<const StatisticsPeriodSpan> periods = statistics_.periods();
    // Rows go period by period, with every product inside each period, so all rows of one period
    // are adjacent.
    for (std::size_t k = 0; k < periods.size(); ++k) {
        const StatisticsPeriodSpan& period = periods[k];
        for (std::size_t p = 0; p < products_.size(); ++p) {
            const ProductPeriodStats& row = statistics_.at(k, p);
            appendDateTimeOf(period.start, cells[0]);
            cells[1] = products_[p];
            std::string& ownedCell = cells[2];
            if (owned) {
                appendNumber(row.owned, ownedCell);
            }
            appendNumber(row.peak, cells[3]);
            appendDurationText(row.timeAtPeak, cells[4]);
            // Average in use is level-seconds divided by seconds observed, with two decimals. For
            // example, 5400 level-seconds over 3600 seconds gives (1080000+3600)/7200 = 150,
            // written 1.50.
            appendQuotient(seconds(row.levelSeconds), seconds(period.observedSeconds), 2, cells[5]);
            std::string& utilisation = cells[6];
            // The ownedSeconds check keeps appendQuotient's denominator above zero; when it is
            // zero the utilisation cell stays empty.
            if (owned && row.ownedSeconds > 0) {
                appendQuotient(100 * seconds(row.levelSecondsOwned), seconds(row.ownedSeconds), 1,
                               utilisation);
            }
            std::string& capacity = cells[7];
            if (owned) {
                appendDurationText(row.capacitySeconds, capacity);
            }
            appendDurationText(period.observedSeconds, cells[8]);
            appendNumber(row.checkouts, cells[9]);
            appendNumber(row.users, cells[10]);
            appendNumber(row.denials, cells[11]);
            appendNumber(row.trueDenials, cells[12]);
            // The sink receives views into the strings that the next row's operator[] empties, so
            // it must copy anything it keeps.
            sink.row(cells.cells());
        }
    }
}

void ConcurrencyRows::forEachRow(RowSink& sink) const {
    static constexpr std::array<std::string_view, 4> header{
        "Product", "Licenses in use (at least)", "Time (HH:MM:SS)", "Share of time observed (%)"};
    sink.row(header);
    const std::int64_t observed = statistics_.observedSeconds();
    // With no observed time there is no share to compute, so only the header row is written.
    if (observed <= 0) {
        return;
    }
    CellTexts<4> cells;
    for (std::size_t p = 0; p < products_.size(); ++p) {
        for (const ConcurrencyLevel& level : statistics_.concurrency(p)) {
            cells[0] = products_[p];
            appendNumber(level.level, cells[1]);
            appendDurationText(level.secondsAtLeast, cells[2]);
            // The share is in percent with one decimal. For example, 1800 of 7200 seconds gives
            // (3600000+7200)/14400 = 250, written 25.0.
            appendQuotient(100 * seconds(level.secondsAtLeast), seconds(observed), 1, cells[3]);
            sink.row(cells.cells());
        }
    }
}

void DenialRows::forEachRow(RowSink& sink) const {
    static constexpr std::array<std::string_view, 6> header{
        "Product", "User", "Denials", "True denials", "First denial", "Last denial"};
    sink.row(header);
    CellTexts<6> cells;
    // Writes one row per product and user pair, in the order denials() yields them, with its
    // counts and its first and last denial times.
    for (const DenialTotals& pair : statistics_.denials()) {
        cells[0] = pair.product;
        cells[1] = pair.user;
        appendNumber(pair.denials, cells[2]);
        appendNumber(pair.trueDenials, cells[3]);
        appendDateTimeOf(pair.first, cells[4]);
        appendDateTimeOf(pair.last, cells[5]);
        sink.row(cells.cells());
    }
}

} // namespace zkv
