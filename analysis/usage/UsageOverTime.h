// The usage-over-time stage: the events replayed in log order, one step per
// OUT, IN, SHUTDOWN and PRODUCT, each recording what its snapshot row shows.
#pragma once

#include "EventLog.h"
#include "JobControl.h"
#include "SpillFile.h"
#include "UsageTables.h"

namespace zkv {

// Replays `events`, moving `share` by events; raises the error of the first
// event that fails, as one replay in log order meets it.
UsageOverTimeTable computeUsageOverTime(const EventLog& events, const SharedSpill& spill,
                                        JobControl* control, const JobShare& share);

} // namespace zkv
