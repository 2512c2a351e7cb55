// The two kinds of log the analysis reads.
#pragma once

#include <string_view>

namespace zkv {

class JobControl;

enum class LogFormat { Unknown = 0, ReportLog = 1, IsvLog = 2 };

// The format the first deciding line gives, or Unknown when none decides (or
// the bytes are compressed). With a control, a stop ends the search by
// JobCancelledException.
LogFormat detectLogFormat(std::string_view text, JobControl* control = nullptr);

} // namespace zkv
