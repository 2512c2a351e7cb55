/*
 * Gives each event kind the keyword that column 0 of its row shows.
 */
#include "EventRow.h"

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
    // Any value outside the six kinds reads as no keyword.
    return {};
}

} // namespace zkv
