// The two kinds of log the analysis reads.
#pragma once

namespace zkv {

enum class LogFormat { Unknown = 0, ReportLog = 1, IsvLog = 2 };

} // namespace zkv
