// What a job asks of the analysis beyond the four classic reports. The default
// options make the job of a plain run: one log, the classic reports, nothing else.
#pragma once

namespace zkv {

class JobControl;

struct AnalysisOptions {
    // Where the job shows its progress and looks for a stop, from reading the
    // log to writing the last report; none for a job that runs to its end.
    JobControl* control = nullptr;
};

} // namespace zkv
