// The frame of the HTML report: a page that fetches nothing (its
// Content-Security-Policy forbids every load and every script, so even a missed
// escape could run nothing), with its styles inline, light or dark after the
// reader's setting, printable, and narrow enough for a phone. The body between
// start and end is the caller's.
#pragma once

#include <string>
#include <string_view>

namespace zkv {

// The policy of the page: styles inline, nothing else, from nowhere.
inline constexpr std::string_view htmlReportPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";

// What a page may show beyond the common frame.
struct PageStyles {
    bool noData = false; // time of missing logs, shaded apart from downtime
};

// Doctype, head and the opening of the body; `title` is bytes from the log.
void appendPageStart(std::string& out, std::string_view title, PageStyles extra = {});
void appendPageEnd(std::string& out);

} // namespace zkv
