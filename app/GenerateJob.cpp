#include "GenerateJob.h"

#include "Errors.h"

#include <chrono>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

#include <QEventLoop>
#include <QTimer>

namespace {

// The job's threads (the core's helpers inherit it from this one) give way to
// whatever wakes up: the GUI thread, and the display server that shows what it
// paints. With nothing else to run, the job runs as fast as ever.
void yieldToTheWindow() {
    constexpr int niceness = 5;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
}

} // namespace

GenerateJob::GenerateJob(std::vector<std::string> inputPaths, std::string outputDir,
                         int folderError, zkv::StatisticsOptions statistics,
                         zkv::ReportOptions reports, std::string reportName)
    : work_(std::make_shared<Work>()) {
    work_->inputPaths = std::move(inputPaths);
    work_->outputDir = std::move(outputDir);
    work_->folderError = folderError;
    work_->statistics = statistics;
    work_->reportOptions = reports;
    work_->reportName = std::move(reportName);
}

GenerateJob::~GenerateJob() {
    if (std::thread rest = release(); rest.joinable()) {
        rest.join();
    }
}

bool GenerateJob::analyse() {
    return runStep([](Work& work) {
        // The same check as before anything else is read: an empty field names
        // no folder, whatever the current one is.
        if (work.outputDir.empty() || work.folderError != 0) {
            const bool reason = !work.outputDir.empty() && work.folderError > 0;
            throw zkv::CannotFindDirException(work.outputDir, reason ? work.folderError : 0);
        }
        // The page's charts are made with the statistics: the window shows them.
        const zkv::AnalysisOptions options{.statistics = work.statistics,
                                           .htmlReport = work.statistics.enabled,
                                           .control = &work.control,
                                           .reportName = work.reportName,
                                           .memoryBudget = {},
                                           .inflateBesideAnalysis = {}};
        work.analyzer =
            std::make_unique<const zkv::LogAnalyzer>(work.inputPaths, work.outputDir, options);
        work.reports = std::make_unique<const zkv::ReportSet>(*work.analyzer, work.reportOptions);
        work.reports->listExisting(work.existingReports);
    });
}

bool GenerateJob::write() {
    return runStep([](Work& work) {
        work.reports->writeAll();
        work.reportsWritten = work.control.progress().reportCount;
        work.warnings = work.analyzer->warnings();
        work.noLicenseEventsWarning = zkv::noLicenseEventsWarning(work.analyzer->inputPaths());
        if (work.statistics.enabled) {
            work.results = collectResults(*work.analyzer, *work.reports);
        }
    });
}

void GenerateJob::freeAnalysis() {
    // The step succeeded or failed already; this one cannot fail.
    const std::shared_future<void> outcome = outcome_;
    runStep([](Work& work) {
        work.reports.reset();
        work.analyzer.reset();
    });
    outcome_ = outcome;
}

void GenerateJob::result() const {
    if (!outcome_.valid()) {
        return;
    }
    // A step that has seen its stop may still be letting go of its data.
    if (outcome_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        throw zkv::JobCancelledException();
    }
    outcome_.get();
}

std::thread GenerateJob::release() {
    if (!work_) {
        return {};
    }
    return std::thread([worker = std::move(worker_), work = std::move(work_)]() mutable {
        yieldToTheWindow();
        if (worker.joinable()) {
            worker.join();
        }
        work.reset();
    });
}

bool GenerateJob::stepEnded() const {
    return outcome_.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
           work_->control.stopSeen();
}

bool GenerateJob::runStep(std::function<void(Work&)> step) {
    if (worker_.joinable()) {
        worker_.join();
    }
    // The task keeps whatever the step raises, for `result` to raise again.
    // It keeps its function as long as the future, here, so the function holds
    // no share of the work: that goes with the thread `release` hands over.
    work_->stepSucceeded = false;
    std::packaged_task<void()> task([work = work_.get(), step = std::move(step)] {
        step(*work);
        work->stepSucceeded = true;
    });
    outcome_ = task.get_future().share();
    worker_ = std::thread([task = std::move(task)]() mutable {
        yieldToTheWindow();
        task();
    });

    // Polled rather than signalled: the thread may outlive this object.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stepEnded()) {
            loop.quit();
        }
    });
    poll.start();
    while (!stepEnded()) {
        loop.exec();
        // The application is quitting and ends every event loop: the job too.
        if (!stepEnded()) {
            work_->control.requestStop();
            worker_.join();
        }
    }
    if (outcome_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        return false;
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    return work_->stepSucceeded;
}
