// Repairs that bring one tokenised ISV line into the positions of the ISV
// record layouts. They edit the token row in place; new tokens are views into
// the old ones or fixed words. `lineIndex` counts from 0 and names the line in
// errors as lineIndex + 1.
#pragma once

#include "RecordLayouts.h"
#include "TextOps.h"

#include <cstdint>

namespace zkv {

void stripVersionPrefix(Tokens& row, std::size_t position, std::uint64_t lineIndex);
void dropInDetails(Tokens& row);
void checkInDetails(const Tokens& row, std::uint64_t lineIndex);
void dropNoGood(Tokens& row);
void splitUserHost(Tokens& row, const RecordLayout& layout, Tokens& parts);
void insertCount(Tokens& row);

// Rewrites the ISV words of token 3 into keywords and applies their repairs;
// rows with any other token 3 stay as they are.
void normalizeIsvLine(Tokens& row, std::uint64_t lineIndex, const RecordLayouts& layouts,
                      Tokens& scratch);

} // namespace zkv
