/*
 * Splits a log at the start of its last line when no LF ends it, keeping both parts as views into
 * the caller's log.
 */
#include "UnfinishedLine.h"

namespace zkv {

UnfinishedLine::UnfinishedLine(std::string_view log, bool mayEndUnfinished) : before_(log) {
    if (!mayEndUnfinished || log.empty() || log.back() == '\n') {
        return;
    }
    const std::size_t lf = log.rfind('\n');
    // With no LF at all, the whole log is the line and before_ is empty.
    const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    before_ = log.substr(0, start);
    line_ = log.substr(start);
}

std::string UnfinishedLine::warning(std::string_view log) {
    std::string text = "the last line of ";
    text.append(log).append(" is incomplete and was left out");
    return text;
}

} // namespace zkv
