// What a job asks of the analysis beyond the four classic reports. The default
// options make the job of a plain run: one log, the classic reports, nothing else.
#pragma once

#include "StatisticsOptions.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zkv {

class JobControl;

struct AnalysisOptions {
    StatisticsOptions statistics;
    // The HTML report, drawn from the statistics: it needs statistics.enabled,
    // and is written after their reports.
    bool htmlReport = false;
    // Where the job shows its progress and looks for a stop, from reading the
    // log to writing the last report; none for a job that runs to its end.
    JobControl* control = nullptr;
    // The reports' base name (see reportNameFault); empty: the log's name
    // without folder and last extension (the newest log's, with several, so
    // that the reports of a server's rotated logs keep their names).
    std::string reportName;
    // The tables of the job that grow with the log (its rows, steps and
    // periods, a log decompressed or joined) stay in memory up to this many
    // bytes in all; the rest live in an unnamed file in the output folder, so
    // that the job's memory does not grow with the log (see SpillFile.h).
    // None: a quarter of the memory available as the job starts.
    std::optional<std::size_t> memoryBudget;
    // Whether a gzip log read alone is analysed while it is decompressed (see
    // InflatingLog.h) rather than after; none: where that pays.
    std::optional<bool> inflateBesideAnalysis;
};

} // namespace zkv
