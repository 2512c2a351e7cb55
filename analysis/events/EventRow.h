// One recognised log line: its kind and the tokens its record layout names.
// Fields are packed references to texts of the loaded log (or fixed words),
// unpacked by the analyzer; a completed date is the field plus "/" and one of
// the analyzer's year texts.
#pragma once

#include "ChunkedList.h"
#include "PackedText.h"
#include "RecordLayouts.h"
#include "SecondThread.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace zkv {

enum class EventKind : std::uint8_t { Out, In, Deny, Start, Shutdown, Product };

std::string_view keywordOf(EventKind kind);

struct EventRow {
    static constexpr std::int32_t noYear = -1;

    EventKind kind = EventKind::Out;
    std::uint8_t columnCount = 1;       // column 0, the keyword, included
    std::int32_t year = noYear;         // which year text completes column 1
    std::uint32_t product = 0;          // position in products: OUT, IN, PRODUCT
    std::uint32_t user = 0;             // position in users: OUT, IN
    std::array<PackedText, 8> fields{}; // columns 1 to 8
};

// A gigabyte of log makes ten million rows: every byte counts.
static_assert(sizeof(EventRow) == 80);

// Chunks of 5 MiB suit logs of millions of rows; a one-thread build, made for
// fuzzing small inputs, takes chunks small enough that its inputs cross them.
using EventRows = ChunkedList<EventRow, oneThread ? 512 : 65536>;

} // namespace zkv
