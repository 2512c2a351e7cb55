/*
 * Maps event kinds to their log keywords and gives checked access to a row's stored fields.
 */
#include "EventRow.h"

#include "CheckedAccess.h"

namespace zkv {

std::string_view keywordOf(EventKind kind) {
    switch (kind) {
    case EventKind::Out:
        return "OUT";
    case EventKind::In:
        return "IN";
    case EventKind::Deny:
        return "DENY";
    case EventKind::Start:
        return "START";
    case EventKind::Shutdown:
        return "SHUTDOWN";
    case EventKind::Product:
        return "PRODUCT";
    }
    return {};
}

std::string_view EventRow::field(std::size_t column) const {
    // Column 0 is not stored, so column 1 reads fields[0]; column 0, or any column past
    // columnCount, throws.
    if (column == 0 || column >= columnCount) {
        throwSubscriptError();
    }
    return fields[column - 1];
}

} // namespace zkv
