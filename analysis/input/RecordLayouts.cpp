/*
 * Turns a log format into the token positions that build each kind of event row, and picks the
 * checkout or checkin layout by its keyword.
 */
#include "RecordLayouts.h"

namespace zkv {

RecordLayouts setRecordLayouts(LogFormat format) {
    RecordLayouts layouts;
    switch (format) {
    // Each layout's first entry equals kindColumn, so column 0 of a row is the keyword; for
    // example, a report log's checkout row takes its date from token 16.
    case LogFormat::ReportLog:
        layouts.kindColumn = 0;
        layouts.outLayout = {0, 16, 17, 1, 2, 4, 5, 8, 10};
        layouts.inLayout = {0, 11, 12, 2, 3, 4, 5, 8, 10};
        layouts.denyLayout = {0, 9, 10, 1, 2, 3, 4, 6};
        layouts.startLayout = {0, 2, 3, 1};
        layouts.shutdownLayout = {0, 3, 4};
        layouts.productLayout = {0, 1, 2, 4};
        break;
    case LogFormat::IsvLog:
        layouts.kindColumn = 3;
        layouts.outLayout = {3, 0, 1, 4, 5, 7, 8, 9};
        layouts.inLayout = {3, 0, 1, 4, 5, 7, 8, 9};
        layouts.denyLayout = {3, 0, 1, 5, 6, 8, 9};
        layouts.startLayout = {3, 0, 1, 6};
        layouts.shutdownLayout = {3, 0, 1};
        break;
    case LogFormat::Unknown:
        break;
    }
    return layouts;
}

// The match is exact and case-sensitive: "out" yields nullptr.
const RecordLayout* checkoutLayoutOf(const RecordLayouts& layouts, std::string_view keyword) {
    if (keyword == "OUT") {
        return &layouts.outLayout;
    }
    return keyword == "IN" ? &layouts.inLayout : nullptr;
}

} // namespace zkv
