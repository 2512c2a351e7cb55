// One generate command's work, off the GUI thread: the analysis, and then,
// once the window has asked about existing reports, the writing. Each step
// runs on a thread of its own while the caller waits in an event loop of its
// own, so the window goes on repainting and answering; what a step raises is
// kept (nothing escapes the thread) and raised again on the GUI thread by
// `result`. Progress and a stop cross through the core's JobControl.
#pragma once

#include "JobControl.h"
#include "JobResults.h"
#include "LogAnalyzer.h"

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
    // `folderError` is why the output folder is not one, 0 when it is. With
    // `statistics` enabled the job writes them and the HTML report too.
    GenerateJob(std::string inputPath, std::string outputDir, int folderError,
                zkv::StatisticsOptions statistics = {});
    ~GenerateJob() override; // stops a step still running and waits for it
    GenerateJob(const GenerateJob&) = delete;
    GenerateJob& operator=(const GenerateJob&) = delete;

    // Each returns when its step has ended; false when it failed or stopped.
    bool analyse();
    bool write();

    // Asks the running step to stop; it ends within a fraction of a second.
    void cancel() { control_.requestStop(); }
    bool cancelling() const { return control_.stopRequested(); }
    zkv::JobProgress progress() const { return control_.progress(); }

    const std::string& inputPath() const { return inputPath_; }
    // After `analyse`: the report paths that exist already, one a line.
    const std::string& existingReports() const { return existingReports_; }
    // After `write`: how many reports it wrote.
    std::size_t reportsWritten() const { return reportsWritten_; }
    // After a `write` that succeeded: the analysis's warnings, and what the
    // window shows of the statistics; the analyzer itself is gone by then.
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::optional<JobResults>& results() const { return results_; }
    // Raises what the last step raised, if anything.
    void result() const;

signals:
    void stepEnded();

private:
    bool runStep(std::function<void()> step);
    void waitForStep();

    std::string inputPath_;
    std::string outputDir_;
    int folderError_;
    zkv::StatisticsOptions statistics_;
    zkv::JobControl control_;
    std::unique_ptr<const zkv::LogAnalyzer> analyzer_;
    std::string existingReports_;
    std::size_t reportsWritten_ = 0;
    std::vector<std::string> warnings_;
    std::optional<JobResults> results_;
    std::shared_future<void> outcome_;
    bool stepRunning_ = false;
    bool stepSucceeded_ = false;
    std::thread worker_;
};
