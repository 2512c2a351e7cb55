// The summary report: the logs, the server, and the lists of starts,
// shutdowns, products, users and denials under headings that carry their counts.
#pragma once

#include "EventLog.h"
#include "JobControl.h"

#include <iosfwd>
#include <span>
#include <string>

namespace zkv {

// `logPaths`: every log analysed, in time order.
void writeSummary(std::ostream& out, const EventLog& events, std::span<const std::string> logPaths);
void writeSummary(const std::string& path, const EventLog& events,
                  std::span<const std::string> logPaths, JobControl* control = nullptr);

} // namespace zkv
