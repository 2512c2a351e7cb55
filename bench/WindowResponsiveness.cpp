// window_responsiveness: the window during jobs on a large log, as a user
// meets it. A timer asks the window for a paint every 16 ms and every paint is
// timed: the longest gap between two paints while a job runs is how long the
// window stood frozen. Then Cancel is clicked at points of each stage, and the
// time from the click to the job's end (status "Cancelled") is how long a stop
// takes there. Each job writes into a fresh folder, removed afterwards.
// usage: window_responsiveness LOG WORKDIR
#include "MainWindow.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace {

// Where to click Cancel: the stage label and the bar (0 to 1000) as the window
// shows them, and how long the label has shown that text.
struct StopPoint {
    const char* name;
    std::function<bool(const QString& stage, int value, qint64 msInStage)> at;
};

bool writing(const QString& stage, const char* report) {
    return stage.startsWith(QStringLiteral("Writing ")) &&
           stage.endsWith(QString::fromLatin1(report));
}

const StopPoint stopPoints[] = {
    {"Reading, as soon as shown",
     [](const QString& s, int, qint64) { return s == QStringLiteral("Reading"); }},
    // A log with CRs is read, not mapped: long enough for this.
    {"Reading, 300 ms in",
     [](const QString& s, int, qint64 ms) { return s == QStringLiteral("Reading") && ms >= 300; }},
    {"Analysing: extraction (bar at 30 %)",
     [](const QString& s, int v, qint64) { return s == QStringLiteral("Analysing") && v >= 300; }},
    {"Analysing: usage over time (bar at 70 %)",
     [](const QString& s, int v, qint64) { return s == QStringLiteral("Analysing") && v >= 700; }},
    {"Analysing: event times (bar at 85 %)",
     [](const QString& s, int v, qint64) { return s == QStringLiteral("Analysing") && v >= 850; }},
    {"Analysing: checkout periods (bar at 95 %)",
     [](const QString& s, int v, qint64) { return s == QStringLiteral("Analysing") && v >= 950; }},
    {"Writing, as soon as shown",
     [](const QString& s, int, qint64) { return s.startsWith(QStringLiteral("Writing ")); }},
    {"Writing usage over time, 300 ms in",
     [](const QString& s, int, qint64 ms) {
         return writing(s, "_UsageOverTime.csv") && ms >= 300;
     }},
    {"Writing usage durations, 300 ms in",
     [](const QString& s, int, qint64 ms) {
         return writing(s, "_UsageDuration.csv") && ms >= 300;
     }},
};

template <typename T> T* part(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

class PaintClock : public QObject {
public:
    PaintClock(const QElapsedTimer& clock, const QWidget& window)
        : clock_(clock), window_(window) {}
    std::vector<qint64> times;   // ns since the clock started
    std::vector<QString> stages; // what the window showed at each paint
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            times.push_back(clock_.nsecsElapsed());
            const auto* stage = part<QLabel>(window_, "jobStage");
            stages.push_back(stage != nullptr && stage->isVisible() ? stage->text() : QString());
        }
        return false;
    }

private:
    const QElapsedTimer& clock_;
    const QWidget& window_;
};

struct JobFigures {
    double seconds = 0;
    double longestPaintGapMs = 0;
    QString longestGapAfter; // the stage shown at the paint before it
    std::size_t paints = 0;
    double cancelMs = -1; // from the click to the end; -1: not clicked
    QString stageAtCancel;
    QString status;
    QStringList left; // in the folder afterwards, hidden files too
};

JobFigures runJob(MainWindow& window, const QString& log, const QString& out,
                  const StopPoint* stop) {
    QDir().mkpath(out);
    part<QLineEdit>(window, "inputTextField")->setText(log);
    part<QLineEdit>(window, "outputTextField")->setText(out);

    QElapsedTimer clock;
    PaintClock paints(clock, window);
    window.installEventFilter(&paints);
    QTimer repaint;
    repaint.setInterval(16);
    QObject::connect(&repaint, &QTimer::timeout, &window, [&] { window.update(); });

    JobFigures figures;
    qint64 clicked = -1;
    QString lastStage;
    qint64 stageSince = 0;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        const auto* stage = part<QLabel>(window, "jobStage");
        if (stop == nullptr || clicked >= 0 || stage == nullptr || !stage->isVisible()) {
            return;
        }
        const qint64 now = clock.elapsed();
        if (stage->text() != lastStage) {
            lastStage = stage->text();
            stageSince = now;
        }
        if (stop->at(lastStage, part<QProgressBar>(window, "jobProgress")->value(),
                     now - stageSince)) {
            figures.stageAtCancel = lastStage;
            clicked = clock.nsecsElapsed();
            part<QPushButton>(window, "cancelButton")->click();
        }
    });

    clock.start();
    repaint.start();
    watch.start();
    part<QPushButton>(window, "generateButton")->click(); // returns when the job has ended
    const qint64 ended = clock.nsecsElapsed();
    watch.stop();
    repaint.stop();
    window.removeEventFilter(&paints);

    figures.seconds = double(ended) / 1e9;
    figures.paints = paints.times.size();
    qint64 last = 0;
    QString paintedStage = QStringLiteral("start");
    const auto gap = [&](qint64 at) {
        if (double(at - last) / 1e6 > figures.longestPaintGapMs) {
            figures.longestPaintGapMs = double(at - last) / 1e6;
            figures.longestGapAfter = paintedStage;
        }
    };
    for (std::size_t i = 0; i < paints.times.size() && paints.times[i] <= ended; ++i) {
        gap(paints.times[i]);
        last = paints.times[i];
        paintedStage = paints.stages[i].isEmpty() ? QStringLiteral("end") : paints.stages[i];
    }
    gap(ended);
    if (clicked >= 0) {
        figures.cancelMs = double(ended - clicked) / 1e6;
    }
    figures.status = window.statusBar()->currentMessage();
    figures.left = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QDir(out).removeRecursively();
    return figures;
}

void print(const char* name, const JobFigures& f) {
    const QString cancel =
        f.cancelMs < 0 ? QStringLiteral("-") : QString::number(f.cancelMs, 'f', 1);
    // The status without the folder's long path.
    const QString status = f.status.left(f.status.indexOf(QStringLiteral(" to ")));
    std::printf("| %s | %.2f | %.1f (%s) | %zu | %s | %s | %s | %s |\n", name, f.seconds,
                f.longestPaintGapMs, qPrintable(f.longestGapAfter), f.paints, qPrintable(cancel),
                qPrintable(f.stageAtCancel.isEmpty() ? QStringLiteral("-") : f.stageAtCancel),
                qPrintable(status),
                qPrintable(f.left.isEmpty() ? QStringLiteral("nothing") : f.left.join(u' ')));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: window_responsiveness LOG WORKDIR\n");
        return 2;
    }
    const QString log = args[1];
    const QString work = args[2];

    MainWindow window;
    window.resize(700, 220);
    window.show();
    QTimer::singleShot(0, &window, [&] {
        std::printf(
            "| job | s | longest paint gap ms (after) | paints | cancel ms | cancelled at | "
            "status | left in the folder |\n|---|---|---|---|---|---|---|---|\n");
        print("whole job", runJob(window, log, work + QStringLiteral("/whole"), nullptr));
        for (const StopPoint& stop : stopPoints) {
            print(stop.name, runJob(window, log, work + QStringLiteral("/stopped"), &stop));
        }
        QApplication::quit();
    });
    return QApplication::exec();
}
