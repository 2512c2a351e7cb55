#include "GenerateJob.h"

#include "Errors.h"

#include <QEventLoop>
#include <QMetaObject>

GenerateJob::GenerateJob(std::string inputPath, std::string outputDir, int folderError,
                         zkv::StatisticsOptions statistics)
    : inputPath_(std::move(inputPath)), outputDir_(std::move(outputDir)), folderError_(folderError),
      statistics_(statistics) {}

GenerateJob::~GenerateJob() {
    if (worker_.joinable()) {
        control_.requestStop();
        worker_.join();
    }
}

bool GenerateJob::analyse() {
    return runStep([this] {
        // The same check as before anything else is read: an empty field names
        // no folder, whatever the current one is.
        if (outputDir_.empty() || folderError_ != 0) {
            throw zkv::CannotFindDirException(outputDir_, outputDir_.empty() ? 0 : folderError_);
        }
        analyzer_ = std::make_unique<const zkv::LogAnalyzer>(
            inputPath_, outputDir_,
            zkv::AnalysisOptions{.statistics = statistics_,
                                 .htmlReport = statistics_.enabled,
                                 .control = &control_});
        analyzer_->listExistingReports(existingReports_);
    });
}

bool GenerateJob::write() {
    return runStep([this] {
        analyzer_->writeReports();
        reportsWritten_ = control_.progress().reportCount;
        warnings_ = analyzer_->warnings();
        if (statistics_.enabled) {
            results_ = collectResults(*analyzer_);
        }
        // The log and its events are not needed once the figures are out.
        analyzer_.reset();
    });
}

void GenerateJob::result() const {
    if (outcome_.valid()) {
        outcome_.get();
    }
}

bool GenerateJob::runStep(std::function<void()> step) {
    // The task keeps whatever the step raises, for `result` to raise again.
    stepSucceeded_ = false;
    std::packaged_task<void()> task([this, step = std::move(step)] {
        step();
        stepSucceeded_ = true;
    });
    outcome_ = task.get_future().share();
    stepRunning_ = true;
    worker_ = std::thread([this, task = std::move(task)]() mutable {
        task();
        QMetaObject::invokeMethod(this, &GenerateJob::stepEnded, Qt::QueuedConnection);
    });
    waitForStep();
    if (worker_.joinable()) {
        worker_.join();
    }
    return stepSucceeded_;
}

void GenerateJob::waitForStep() {
    QEventLoop loop;
    connect(this, &GenerateJob::stepEnded, &loop, [&] {
        stepRunning_ = false;
        loop.quit();
    });
    while (stepRunning_) {
        loop.exec();
        // The application is quitting and ends every event loop: the job too.
        if (stepRunning_) {
            control_.requestStop();
            worker_.join();
            stepRunning_ = false;
        }
    }
}
