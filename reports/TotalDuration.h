// The total-duration report: one line per user, one column per product.
#pragma once

#include "CsvCell.h"
#include "EventLog.h"
#include "JobControl.h"
#include "UsageTables.h"

#include <iosfwd>
#include <string>

namespace zkv {

void writeTotalDuration(std::ostream& out, const EventLog& events, const TotalDurations& totals,
                        CsvCells cells = CsvCells::Plain);
void writeTotalDuration(const std::string& path, const EventLog& events,
                        const TotalDurations& totals, JobControl* control = nullptr,
                        CsvCells cells = CsvCells::Plain);

} // namespace zkv
