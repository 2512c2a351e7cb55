// One generate command's work, off the GUI thread: the analysis, and then,
// once the window has asked about existing reports, the writing. Each step
// runs on a thread of its own while the caller waits in an event loop of its
// own, so the window goes on repainting and answering; what a step raises is
// kept (nothing escapes the thread) and raised again on the GUI thread by
// `result`. Progress and a stop cross through the core's JobControl. A job
// that has seen its stop counts as ended at once: letting go of gigabytes takes
// a moment more, and that goes on after the window has moved on.
#pragma once

#include "JobControl.h"
#include "JobResults.h"
#include "LogAnalyzer.h"
#include "ReportSet.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QObject>

class GenerateJob : public QObject {
    Q_OBJECT

public:
    // `folderError` is 0 when the output folder is one; else why not (an errno
    // value), or -1 when the system gives no reason. With `statistics` enabled
    // the job computes them and can write their reports and the HTML report
    // too; `reports` says which reports are written and how. `reportName`
    // names them, empty for the newest log's name. Several logs are analysed
    // as one.
    GenerateJob(std::vector<std::string> inputPaths, std::string outputDir, int folderError,
                zkv::StatisticsOptions statistics = {}, zkv::ReportOptions reports = {},
                std::string reportName = {});
    ~GenerateJob() override; // waits for what `release` would have handed over
    GenerateJob(const GenerateJob&) = delete;
    GenerateJob& operator=(const GenerateJob&) = delete;

    // Each returns when its step has ended; false when it failed or stopped.
    bool analyse();
    // What the window shows of a job once it has ended is taken here, while
    // the analysis is at hand: the count of reports for now.
    bool write();
    // Lets go of the analysis, the window live meanwhile. Starting the
    // desktop's opener forks this process, which takes a moment per gigabyte
    // it holds: the folder is opened only after this.
    void freeAnalysis();

    // Asks the running step to stop; it ends within a fraction of a second.
    void cancel() { work_->control.requestStop(); }
    bool cancelling() const { return work_->control.stopRequested(); }
    zkv::JobProgress progress() const { return work_->control.progress(); }

    // After `analyse`: the report paths that exist already, one a line.
    const std::string& existingReports() const { return work_->existingReports; }
    // After `write`: how many reports it wrote.
    std::size_t reportsWritten() const { return work_->reportsWritten; }
    // After a `write` that succeeded: the warning the job gave if it found no
    // license event, whether or not it gave it.
    const std::string& noLicenseEventsWarning() const { return work_->noLicenseEventsWarning; }
    // After a `write` that succeeded: the analysis's warnings, and what the
    // window shows of the statistics; the analyzer itself is gone by then.
    const std::vector<std::string>& warnings() const { return work_->warnings; }
    const std::optional<JobResults>& results() const { return work_->results; }
    // Raises what the last step raised, if anything.
    void result() const;

    // Hands over what is left of the job: the thread returned lets a stopped
    // step finish unwinding and frees the analysis, so the GUI thread never
    // waits for either. The job is of no further use.
    std::thread release();

private:
    // What the steps' thread touches; handed over by `release`, so that it may
    // outlive the job until that thread has ended.
    struct Work {
        std::vector<std::string> inputPaths;
        std::string outputDir;
        int folderError = 0;
        zkv::StatisticsOptions statistics;
        zkv::ReportOptions reportOptions;
        std::string reportName;
        zkv::JobControl control;
        std::unique_ptr<const zkv::LogAnalyzer> analyzer;
        std::unique_ptr<const zkv::ReportSet> reports; // of the analyzer
        std::string existingReports;
        std::size_t reportsWritten = 0;
        std::vector<std::string> warnings;
        std::string noLicenseEventsWarning;
        std::optional<JobResults> results;
        bool stepSucceeded = false; // set by the step's thread when it returned
    };

    bool runStep(std::function<void(Work&)> step);
    bool stepEnded() const;

    std::shared_ptr<Work> work_;
    std::shared_future<void> outcome_;
    std::thread worker_;
};
