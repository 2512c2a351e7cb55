/*
 * Out-of-line throws that the checked reads in CheckedAccess.h call on a miss.
 */
#include "CheckedAccess.h"

namespace zkv {

void throwSubscriptError() {
    throw std::out_of_range("invalid vector<T> subscript");
}

void throwStringPositionError() {
    throw std::out_of_range("invalid string position");
}

} // namespace zkv
