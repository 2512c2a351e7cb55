// What a job asks of the analysis beyond the four classic reports. The default
// options make the job of a plain run: one log, the classic reports, nothing else.
#pragma once

namespace zkv {

struct AnalysisOptions {};

} // namespace zkv
