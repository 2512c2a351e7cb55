// The extraction stage: the log's lines become event rows, names and years
// (EventLog.h), by the record layouts of its format and the new-year rule.
#pragma once

#include "EventLog.h"
#include "JobControl.h"
#include "LogInput.h"
#include "SpillFile.h"
#include "UnfinishedLine.h"

namespace zkv {

// Extracts the events of `input`'s log, of `format`, moving `share` by the
// log's bytes; raises the first line's error as the line numbers of the text
// give it. `timesRead`: the kinds whose times the job reads whatever else the
// log holds, which decides whether an unfinished last line stops it.
EventLog extractEvents(LogInput& input, LogFormat format, EventKindSet timesRead,
                       const SharedSpill& spill, const JobShare& share);

} // namespace zkv
