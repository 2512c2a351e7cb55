// The window while a job runs, offscreen, as a user meets it: the progress and
// the Cancel button of a job on a generated log large enough to take a while,
// a window that goes on repainting, closing it mid-job, a report that cannot be
// written, the system's reason beside an error, a dropped file, Enter in a
// field, and what the status bar says at the end. Modals are answered by the
// test; the folder opener is intercepted unless a case needs it missing.
#include "LogGenerator.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "TemporaryHome.h"
#include "UrlRecorder.h"

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

const QString examplesDir = QString::fromUtf8(ZKV_EXAMPLES_DIR);
// Each existing report is filled with these bytes before a job, so a later byte compare tells a
// report left alone (equal) from one the job rewrote (different).
const QByteArray oldBytes = "an old report\r\n";
// The four reports a job on big.log writes, in the order the cancel test relies on: report i
// counts as finished before Cancel when i < completed.
const QStringList reportNames = {
    QStringLiteral("big_Summary.txt"), QStringLiteral("big_UsageOverTime.csv"),
    QStringLiteral("big_UsageDuration.csv"), QStringLiteral("big_TotalDuration.csv")};

// A file that cannot be opened reads as empty bytes instead of failing, so callers compare its
// content without a separate existence check.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opens and every byte is written; a short write counts as a failure for the
// QVERIFY around it.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Looks a child up by its objectName and yields nullptr when none has that name; most callers
// dereference the result at once.
template <typename T> T* part(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

// Names and bytes of every entry of `dir`, hidden ones too.
QMap<QString, QByteArray> folderState(const QString& dir) {
    // Keyed by entry name, so keys() is a sorted name list, and comparing two snapshots' keys
    // shows any file added or removed.
    QMap<QString, QByteArray> state;
    // Hidden entries are included so that a leftover hidden temporary or lock file also changes
    // the snapshot; "." and ".." are left out.
    const auto names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        state[name] = readAll(dir + u'/' + name);
    }
    return state;
}

// The status bar's current message, as the checks compare it after each job.
QString statusText(MainWindow& window) {
    return window.statusBar()->currentMessage();
}

// What the window showed while the job ran, seen from a timer of the test.
struct Watch {
    // Filled by the watcher each tick: a text is appended only when it differs from the last one
    // seen.
    QStringList stages; // the stage label, each text once, in order
    int highestProgress = 0;
    // This and cancelShown start true and are ANDed on every tick, so a single tick with the form
    // enabled or Cancel hidden makes them false for good.
    bool formDisabled = true;
    bool cancelShown = true;
    int paints = 0;
};

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    // Holds a reference, so the counted int must outlive the filter; the test binds it to a Watch
    // declared just before.
    explicit PaintCounter(int& count) : count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count_;
        }
        // Returning false lets each paint go on to the widget; the filter only counts.
        return false;
    }

private:
    int& count_;
};

} // namespace

// One window per case; each case fills the two path fields, runs a job through generate or
// answerModals, then checks the modals seen, the status bar and the output folder.
class JobWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cancelStopsTheJobAndLeavesTheFolder_data();
    void cancelStopsTheJobAndLeavesTheFolder();
    void closingDuringAJobAsksFirst();
    void aFailingWriteKeepsTheOldReport();
    void errorsNameTheSystemsReason_data();
    void errorsNameTheSystemsReason();
    void aDamagedCompressedLogSaysSo_data();
    void aDamagedCompressedLogSaysSo();
    void aDroppedFileFillsItsField_data();
    void aDroppedFileFillsItsField();
    void enterInAFieldGenerates_data();
    void enterInAFieldGenerates();
    void theStatusBarSaysWhereTheReportsAre_data();
    void theStatusBarSaysWhereTheReportsAre();
    void theLogFieldNamesSeveralLogs_data();
    void theLogFieldNamesSeveralLogs();
    void severalLogsChosenOrDropped_data();
    void severalLogsChosenOrDropped();

private:
    // Valid only between init and cleanup, since work is replaced in init and deleted in cleanup.
    QString tmp(const QString& name) const { return work->filePath(name); }
    // examples/report.log cut in two at its second day, as a rotated log:
    // lic.log.1 the older part, lic.log the newer with the header first.
    QStringList writeRotatedLogs() const;
    // Generates with the fields set, `during` called every 5 ms while the job runs.
    QList<ModalSeen> generate(MainWindow& window, const std::function<void()>& during,
                              std::vector<ModalAnswer> answers = {});

    // Written once in initTestCase and shared by every case, so the slow generation runs only once
    // per run.
    QString bigLog; // a generated report log, a few seconds of work here
    // A fresh folder per case; resetting it in cleanup deletes it and everything the case wrote.
    std::unique_ptr<QTemporaryDir> work;
    // Receives the file URLs the window asks to open, in place of a real file browser.
    UrlRecorder opener;
};

void JobWindowTest::initTestCase() {
    // Static, so the folder and big.log outlive initTestCase and last through every case; a local
    // would be deleted on return.
    static QTemporaryDir logs;
    QVERIFY(logs.isValid());
    bigLog = logs.filePath(QStringLiteral("big.log"));
    // A fixed seed gives the same log on every run; the target of about 12 MB makes the job last
    // long enough for the 5 ms watcher to see its stages.
    const std::string log = zkv::bench::generateLog(
        {.format = zkv::bench::GeneratedFormat::ReportLog, .targetBytes = 12000000, .seed = 7});
    QVERIFY(writeFile(bigLog, QByteArray::fromStdString(log)));
}

void JobWindowTest::init() {
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // Every case gets an empty "out" folder, so folder snapshots start from a known state.
    QVERIFY(QDir(work->path()).mkdir(QStringLiteral("out")));
    // URLs recorded by the previous case are dropped, so isEmpty checks see only this case's
    // opens.
    opener.urls.clear();
    // Routes every openUrl of a file URL to the recorder's open slot; cases that need no browser
    // remove it again.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
}

void JobWindowTest::cleanup() {
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    work.reset();
}

// The timer fires only while answerModals spins the event loop, so `during` runs in the GUI thread
// between the job's own events; the list returned holds the modals answered, in order.
QList<ModalSeen> JobWindowTest::generate(MainWindow& window, const std::function<void()>& during,
                                         std::vector<ModalAnswer> answers) {
    QTimer watch;
    watch.setInterval(5);
    // `during` is taken by reference and captures the caller's locals, so both must live until the
    // timer is stopped below.
    QObject::connect(&watch, &QTimer::timeout, during);
    watch.start();
    const auto seen = answerModals(
        window, [&] { part<QPushButton>(window, "generateButton")->click(); }, std::move(answers));
    watch.stop();
    return seen;
}

void JobWindowTest::cancelStopsTheJobAndLeavesTheFolder_data() {
    // Cancel is pressed at the first tick on which the stage label reads this text and the
    // progress is above zero.
    QTest::addColumn<QString>("cancelAt"); // the stage label at which Cancel is pressed
    QTest::addColumn<int>("completed");    // reports completed before it
    // At "Analysing" no report is done yet (0); at the second report's writing stage the summary
    // is already written (1).
    QTest::newRow("while analysing") << QStringLiteral("Analysing") << 0;
    QTest::newRow("while writing usage over time")
        << QStringLiteral("Writing big_UsageOverTime.csv") << 1;
}

// The progress moves, the form takes nothing, the window repaints; after
// Cancel the folder is as it was, but for the reports completed before.
void JobWindowTest::cancelStopsTheJobAndLeavesTheFolder() {
    QFETCH(QString, cancelAt);
    QFETCH(int, completed);
    // Pre-filling all four reports lets the end check tell which ones the job replaced.
    const QString out = tmp(QStringLiteral("out"));
    for (const QString& name : reportNames) {
        QVERIFY(writeFile(out + u'/' + name, oldBytes));
    }
    const auto before = folderState(out);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    part<QLineEdit>(window, "inputTextField")->setText(bigLog);
    part<QLineEdit>(window, "outputTextField")->setText(out);
    Watch seen;
    // Installed on the window itself, so it counts the window's own paint events, not those of its
    // children.
    PaintCounter paints(seen.paints);
    window.installEventFilter(&paints);
    // Once true, the watcher does nothing more, so Cancel is clicked exactly once and no later
    // stage is recorded.
    bool pressed = false;
    const auto seenModals =
        generate(window,
                 [&] {
                     // Looked up on every tick because the job widgets may not exist before the
                     // job starts; only the stage label is tested for null.
                     auto* stage = part<QLabel>(window, "jobStage");
                     auto* progress = part<QProgressBar>(window, "jobProgress");
                     auto* cancel = part<QPushButton>(window, "cancelButton");
                     if (stage == nullptr || pressed) {
                         return;
                     }
                     // Asks for a repaint on every tick; the paints >= 3 check then shows that the
                     // event loop kept painting while the job ran.
                     window.update();
                     if (seen.stages.isEmpty() || seen.stages.last() != stage->text()) {
                         seen.stages.append(stage->text());
                     }
                     seen.highestProgress = std::max(seen.highestProgress, progress->value());
                     seen.formDisabled = seen.formDisabled &&
                                         !part<QLineEdit>(window, "inputTextField")->isEnabled() &&
                                         !part<QPushButton>(window, "generateButton")->isEnabled();
                     seen.cancelShown =
                         seen.cancelShown && cancel->isVisible() && cancel->isEnabled();
                     // Example: in the usage-over-time row, ticks during "Analysing" and the
                     // summary pass by, and the click comes at the first tick that reads "Writing
                     // big_UsageOverTime.csv" with a value above 0.
                     if (stage->text() == cancelAt && progress->value() > 0) {
                         pressed = true;
                         QTest::mouseClick(cancel, Qt::LeftButton);
                     }
                 },
                 {pressButton(QMessageBox::Yes)});

    // On failure the message lists the stages seen, showing how far the job got before the watcher
    // gave up.
    QVERIFY2(pressed, qPrintable(seen.stages.join(u',')));
    QVERIFY(seen.stages.contains(QStringLiteral("Analysing")));
    QVERIFY(seen.highestProgress > 0);
    QVERIFY(seen.formDisabled);
    QVERIFY(seen.cancelShown);
    QVERIFY2(seen.paints >= 3, qPrintable(QString::number(seen.paints)));
    // The question comes only once the analysis is done.
    QCOMPARE(seenModals.size(), completed > 0 ? 1 : 0);

    QCOMPARE(statusText(window), QStringLiteral("Cancelled"));
    QVERIFY(!part<QPushButton>(window, "cancelButton")->isVisible());
    QVERIFY(part<QPushButton>(window, "generateButton")->isEnabled());
    // The cursor must be the plain arrow again once the job has ended.
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    // A cancelled job must not ask to open the output folder.
    QVERIFY(opener.urls.isEmpty());
    // "Cancelled" shows at once; the job lets go of its writing lock after.
    QTRY_COMPARE_WITH_TIMEOUT(folderState(out).keys(), before.keys(), 10000);
    auto after = folderState(out);
    for (int i = 0; i < reportNames.size(); ++i) {
        const QByteArray bytes = after[reportNames[i]];
        // A finished report must differ from the old bytes and exceed 1000 bytes; any other report
        // must still hold exactly the old bytes. With completed 1, only big_Summary.txt is
        // rewritten.
        QVERIFY2(i < completed ? bytes != oldBytes && bytes.size() > 1000 : bytes == oldBytes,
                 qPrintable(reportNames[i]));
    }
}

// Asked No, the job goes on; asked Yes, it stops and the window closes.
void JobWindowTest::closingDuringAJobAsksFirst() {
    const QString out = tmp(QStringLiteral("out"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    part<QLineEdit>(window, "inputTextField")->setText(bigLog);
    part<QLineEdit>(window, "outputTextField")->setText(out);
    // Counts the closes requested; the watcher stops at two.
    int closes = 0;
    bool stillShownAfterNo = false;
    const auto seen =
        generate(window,
                 [&] {
                     auto* stage = part<QLabel>(window, "jobStage");
                     // Waits while a modal is open, so the second close is only requested after
                     // the first question has been answered.
                     if (stage == nullptr || stage->text() != QStringLiteral("Analysing") ||
                         closes == 2 || QApplication::activeModalWidget() != nullptr) {
                         return;
                     }
                     ++closes;
                     // A timer's close, as the window manager's close button would ask.
                     QTimer::singleShot(0, &window, &QWidget::close);
                     if (closes == 2) {
                         // The second close is still queued at this point, so visibility here is
                         // the state left by answering No to the first question.
                         stillShownAfterNo = window.isVisible();
                     }
                 },
                 {pressButton(QMessageBox::No), pressButton(QMessageBox::Yes)});
    QTest::qWait(50); // the close that follows the job

    // Exactly two questions: one for each close request.
    QCOMPARE(seen.size(), 2);
    for (const ModalSeen& question : seen) {
        QCOMPARE(question.title, QStringLiteral("Cancel?"));
        QCOMPARE(question.defaultButton, QMessageBox::No);
    }
    QVERIFY(stillShownAfterNo);
    QVERIFY(!window.isVisible());
    QCOMPARE(statusText(window), QStringLiteral("Cancelled"));
    // The folder started empty, and the cancelled job must leave nothing in it.
    QCOMPARE(folderState(out).size(), 0);
}

// A report that fails half-way leaves the old one whole, and no temporary file.
void JobWindowTest::aFailingWriteKeepsTheOldReport() {
    const QString out = tmp(QStringLiteral("out"));
    for (const QString& name : reportNames) {
        QVERIFY(writeFile(out + u'/' + name, oldBytes));
    }
    const auto before = folderState(out);
    MainWindow window;
    // The window is never shown here; Generate works on a hidden window.
    part<QLineEdit>(window, "inputTextField")->setText(bigLog);
    part<QLineEdit>(window, "outputTextField")->setText(out);

    // No file of this process may grow past 1 MB: the summary fits, usage over time does not.
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1000000;
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with an
    // error instead of killing the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // below.
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Yes answers the question the job asks first; Ok closes the error box.
    const auto seen =
        generate(window, [] {}, {pressButton(QMessageBox::Yes), pressButton(QMessageBox::Ok)});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].title, QStringLiteral("Error"));
    // The error names the second report, the first one too large for the limit.
    QCOMPARE(seen[1].text, QStringLiteral("Unable to write file: ") + out +
                               QStringLiteral("/big_UsageOverTime.csv"));
    // "File too large" is the C locale's text for a write past the size limit; main sets that
    // locale.
    QCOMPARE(seen[1].informativeText, QStringLiteral("File too large"));
    const auto after = folderState(out);
    // Same names as before: no temporary file is left behind, the summary was replaced, and every
    // later report kept its old bytes.
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after[reportNames[0]] != oldBytes);
    for (int i = 1; i < reportNames.size(); ++i) {
        QCOMPARE(after[reportNames[i]], oldBytes);
    }
    QVERIFY(opener.urls.isEmpty());
}

// "{tmp}" stands in each row for the case's temporary folder, which is known only once init has
// run; the test expands it.
void JobWindowTest::errorsNameTheSystemsReason_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    const QString report = examplesDir + QStringLiteral("/report.log");
    QTest::newRow("missing log") << QStringLiteral("{tmp}/none.log") << QStringLiteral("{tmp}/out")
                                 << QStringLiteral("Unable to open file: {tmp}/none.log")
                                 << QStringLiteral("No such file or directory");
    QTest::newRow("missing folder") << report << QStringLiteral("{tmp}/missing")
                                    << QStringLiteral("Unable to open directory: {tmp}/missing")
                                    << QStringLiteral("No such file or directory");
    // The example log is given as the output folder, so the folder path names a file.
    QTest::newRow("folder is a file")
        << report << report << QStringLiteral("Unable to open directory: ") + report
        << QStringLiteral("Not a directory");
    // The empty out folder is given as the log.
    QTest::newRow("log is a folder")
        << QStringLiteral("{tmp}/out") << QStringLiteral("{tmp}/out")
        << QStringLiteral("Unable to open file: {tmp}/out") << QStringLiteral("Is a directory");
    // Errors that come from no system call carry an empty informative text.
    QTest::newRow("no folder named: no reason")
        << report << QString() << QStringLiteral("No directory selected") << QString();
    QTest::newRow("no log named: no reason") << QString() << QStringLiteral("{tmp}/out")
                                             << QStringLiteral("No file selected") << QString();
    // plain.log exists and opens, but its content is no recognised log format.
    QTest::newRow("no system call failed: no reason")
        << QStringLiteral("{tmp}/plain.log") << QStringLiteral("{tmp}/out")
        << QStringLiteral("Log file format is invalid.  Only ZKV report and ISV logs are "
                          "supported.  Consult the README file for more information.")
        << QString();
}

void JobWindowTest::errorsNameTheSystemsReason() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    // Captures by reference, so it uses the work folder of the running case.
    const auto expand = [&](QString path) {
        return path.replace(QStringLiteral("{tmp}"), work->path());
    };
    // Written for every row, though only the last row names it.
    QVERIFY(writeFile(tmp(QStringLiteral("plain.log")), "hello world\n"));
    MainWindow window;
    part<QLineEdit>(window, "inputTextField")->setText(expand(input));
    part<QLineEdit>(window, "outputTextField")->setText(expand(output));
    // Each row expects exactly one modal, answered with Ok.
    const auto seen = generate(window, [] {}, {pressButton(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Error"));
    QCOMPARE(seen[0].text, expand(text));
    QCOMPARE(seen[0].informativeText, reason);
}

void JobWindowTest::aDamagedCompressedLogSaysSo_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The ten bytes the row names call the header, given with an explicit length so no byte is cut
    // off.
    const QByteArray header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    QTest::newRow("the header alone") << header;
    QTest::newRow("no deflate data behind the header") << header + QByteArray("not deflate\n");
}

// The error's text as for any log that cannot be opened, and beneath it why.
void JobWindowTest::aDamagedCompressedLogSaysSo() {
    QFETCH(QByteArray, bytes);
    // The name ends in ".gz" like the other compressed logs.
    const QString log = tmp(QStringLiteral("server.log.gz"));
    QVERIFY(writeFile(log, bytes));
    MainWindow window;
    part<QLineEdit>(window, "inputTextField")->setText(log);
    part<QLineEdit>(window, "outputTextField")->setText(tmp(QStringLiteral("out")));
    const auto seen = generate(window, [] {}, {pressButton(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Error"));
    QCOMPARE(seen[0].text, QStringLiteral("Unable to open file: ") + log);
    QCOMPARE(seen[0].informativeText,
             QStringLiteral("The file is a compressed log that is damaged or incomplete, so "
                            "none of it is read."));
    // A log that cannot be read must leave the output folder empty.
    QCOMPARE(folderState(tmp(QStringLiteral("out"))).size(), 0);
    QVERIFY(opener.urls.isEmpty());
}

void JobWindowTest::aDroppedFileFillsItsField_data() {
    // "window" sends the events to the main window; any other value names a field by its
    // objectName.
    QTest::addColumn<QString>("target"); // where it is dropped: "window" or a field
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("input"); // the fields afterwards
    QTest::addColumn<QString>("output");

    const QString log = examplesDir + QStringLiteral("/report.log");
    QTest::newRow("a log onto the window")
        << QStringLiteral("window") << QStringList{log} << log << QStringLiteral("typed");
    QTest::newRow("a folder onto the window")
        << QStringLiteral("window") << QStringList{examplesDir} << QStringLiteral("typed")
        << examplesDir;
    // Dropped onto the output field, the log still fills the log field, and the output field keeps
    // its text.
    QTest::newRow("a log onto the output field, not as its text")
        << QStringLiteral("outputTextField") << QStringList{log} << log << QStringLiteral("typed");
    QTest::newRow("a log and a folder at once")
        << QStringLiteral("inputTextField") << QStringList{examplesDir, log} << log << examplesDir;
    // A URL that is not a local file is refused: the drag-enter is not accepted and both fields
    // stay "typed".
    QTest::newRow("a web address is refused")
        << QStringLiteral("window") << QStringList{QStringLiteral("https://example.org/a.log")}
        << QStringLiteral("typed") << QStringLiteral("typed");
}

void JobWindowTest::aDroppedFileFillsItsField() {
    QFETCH(QString, target);
    QFETCH(QStringList, dropped);
    QFETCH(QString, input);
    QFETCH(QString, output);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    part<QLineEdit>(window, "inputTextField")->setText(QStringLiteral("typed"));
    part<QLineEdit>(window, "outputTextField")->setText(QStringLiteral("typed"));
    // findChild yields nullptr for an unknown name, which the next check catches.
    QWidget* onto = target == QStringLiteral("window") ? static_cast<QWidget*>(&window)
                                                       : window.findChild<QLineEdit*>(target);
    QVERIFY(onto != nullptr);

    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : dropped) {
        // Anything containing "://" is passed as a URL as written; every other path becomes a
        // local file URL.
        urls.append(path.contains(QStringLiteral("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    // With the address also offered as text, the output-field row shows that a field does not take
    // that text as its content.
    data.setText(urls.first().toString()); // file browsers offer the address as text too
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(onto, &enter);
    // Derived from the expected fields: the web-address row expects both to stay "typed", so taken
    // is false, the drag-enter must be refused and no drop is sent.
    const bool taken = input != QStringLiteral("typed") || output != QStringLiteral("typed");
    QCOMPARE(enter.isAccepted(), taken);
    if (taken) {
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(onto, &drop);
        QVERIFY(drop.isAccepted());
    }
    // The fields show paths with native separators, so the expected paths are converted the same
    // way.
    QCOMPARE(part<QLineEdit>(window, "inputTextField")->text(), QDir::toNativeSeparators(input));
    QCOMPARE(part<QLineEdit>(window, "outputTextField")->text(), QDir::toNativeSeparators(output));
}

void JobWindowTest::enterInAFieldGenerates_data() {
    QTest::addColumn<QString>("field");
    // Rows on From, To and the denial window check the box first, as those fields only take keys
    // then.
    QTest::addColumn<bool>("statistics"); // the statistics' fields take keys only when chosen
    QTest::newRow("in the log field") << QStringLiteral("inputTextField") << false;
    QTest::newRow("in the output field") << QStringLiteral("outputTextField") << false;
    QTest::newRow("in From") << QStringLiteral("fromTextField") << true;
    QTest::newRow("in To") << QStringLiteral("toTextField") << true;
    // Not a line edit, which is why the test finds the focus target as a plain QWidget.
    QTest::newRow("in the denial window") << QStringLiteral("denialWindowSpinBox") << true;
    QTest::newRow("in the report name") << QStringLiteral("reportNameTextField") << false;
}

void JobWindowTest::enterInAFieldGenerates() {
    QFETCH(QString, field);
    QFETCH(bool, statistics);
    const QString out = tmp(QStringLiteral("out"));
    MainWindow window;
    auto* box = part<QCheckBox>(window, "statisticsCheckBox");
    box->setChecked(statistics);
    // Runs on every exit of the case, including an early return from a failed check, so the
    // checked box does not carry over to later cases.
    const auto uncheck = qScopeGuard([box] { box->setChecked(false); }); // as the file had it
    window.show();
    window.activateWindow();
    // Waits until the window is active, so the key click reaches the focused field.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    part<QLineEdit>(window, "inputTextField")->setText(examplesDir + QStringLiteral("/isv.log"));
    part<QLineEdit>(window, "outputTextField")->setText(out);
    auto* edit = window.findChild<QWidget*>(field);
    QVERIFY(edit != nullptr);
    edit->setFocus();
    // No answers are given and no modal is expected; Return alone must start the job.
    const auto seen = answerModals(window, [&] { QTest::keyClick(edit, Qt::Key_Return); }, {});
    QCOMPARE(seen.size(), 0);
    QVERIFY(QFile::exists(out + QStringLiteral("/isv_Summary.txt")));
    // Exactly one open request, for the output folder.
    QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(out)}));
    QVERIFY(edit->hasFocus()); // back where it was
}

// One path stands as typed; several are quoted, a quote in one doubled.
void JobWindowTest::theLogFieldNamesSeveralLogs_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("text");
    // False where only parsing is checked, because formatting the paths would give a different
    // text.
    QTest::addColumn<bool>("both"); // whether the paths also make the text, not only the reverse
    const auto row = [](const char* name, const QStringList& paths, const char* text, bool both) {
        QTest::newRow(name) << paths << QString::fromUtf8(text) << both;
    };
    // A single path is kept exactly as typed, blanks and quotes included.
    row("one path with blanks and quotes", {QStringLiteral(" \"a\" b.log ")}, " \"a\" b.log ",
        true);
    row("two paths", {QStringLiteral("/x/a.log"), QStringLiteral("/y/b c.log")},
        "\"/x/a.log\" \"/y/b c.log\"", true);
    // The quote inside "a\"b" is doubled inside the quotes that surround it.
    row("a quote inside", {QStringLiteral("a\"b"), QStringLiteral("c")}, "\"a\"\"b\" \"c\"", true);
    row("one quoted path is that path", {QStringLiteral("\"a.log\"")}, "\"a.log\"", true);
    // Extra blanks between and after quoted paths are skipped; formatting the two paths back would
    // give a single blank and none after.
    row("more blanks between", {QStringLiteral("a"), QStringLiteral("b")}, "\"a\"   \"b\"  ",
        false);
    // Text that does not split cleanly into quoted paths is taken whole as one path, as in the
    // next row too.
    row("text after a quote", {QStringLiteral("\"a\"b \"c\"")}, "\"a\"b \"c\"", false);
    row("no closing quote", {QStringLiteral("\"a\" \"b")}, "\"a\" \"b", false);
}

void JobWindowTest::theLogFieldNamesSeveralLogs() {
    QFETCH(QStringList, paths);
    QFETCH(QString, text);
    QFETCH(bool, both);
    QCOMPARE(logPathsIn(text), paths);
    if (both) {
        QCOMPARE(logFieldText(paths), text);
    }
}

QStringList JobWindowTest::writeRotatedLogs() const {
    const QByteArray log = readAll(examplesDir + QStringLiteral("/report.log"));
    // Offset of the line at which the newer part starts; -1 when it is missing, which makes the
    // function return an empty list.
    const qsizetype cut = log.indexOf("12/31/2012 DATESTAMP");
    // The first line with its newline; the newer part gets it again, as a rotated log starts with
    // its header.
    const QByteArray header = log.left(log.indexOf('\n') + 1);
    const QString older = tmp(QStringLiteral("lic.log.1"));
    const QString newer = tmp(QStringLiteral("lic.log"));
    // Any failure returns an empty list, which the caller's size check of 2 catches.
    if (cut < 0 || !writeFile(older, log.left(cut)) || !writeFile(newer, header + log.mid(cut))) {
        return {};
    }
    // Newest first, the order the cases compare against.
    return {newer, older};
}

void JobWindowTest::severalLogsChosenOrDropped_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("chosen with Add Logs") << QStringLiteral("chosen");
    QTest::newRow("added to a typed path") << QStringLiteral("added");
    QTest::newRow("dropped onto the window") << QStringLiteral("dropped");
}

// However the logs come into the field, Generate analyses them as one log:
// the reports are those of the whole log, named after the newest part.
void JobWindowTest::severalLogsChosenOrDropped() {
    QFETCH(QString, how);
    // Both parts are rewritten in this case's own temporary folder, so every row starts from the
    // same two files.
    const QStringList logs = writeRotatedLogs(); // newest first
    QCOMPARE(logs.size(), 2);
    const QString out = tmp(QStringLiteral("out"));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* field = part<QLineEdit>(window, "inputTextField");
    part<QLineEdit>(window, "outputTextField")->setText(out);
    if (how == QStringLiteral("dropped")) {
        QMimeData data;
        // Newest first, the same order the Add Logs rows end with.
        data.setUrls({QUrl::fromLocalFile(logs[0]), QUrl::fromLocalFile(logs[1])});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QVERIFY(drop.isAccepted());
    } else {
        auto* add = part<QPushButton>(window, "addButton");
        QVERIFY(add != nullptr);
        // The "added" row types the newer log first, so the chooser supplies only the older one;
        // the "chosen" row supplies both.
        const bool added = how == QStringLiteral("added");
        if (added) {
            field->setText(logs[0]);
        }
        const auto seen =
            answerModals(window, [&] { add->click(); }, {chooseFiles(added ? logs.mid(1) : logs)});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("Add ZKV report or ISV logs"));
        // The chooser must allow picking several existing files at once.
        QCOMPARE(seen[0].fileMode, QFileDialog::ExistingFiles);
        QCOMPARE(seen[0].nameFilters,
                 QStringList({QStringLiteral("Logs (*.log *.log.* *.txt *.gz)"),
                              QStringLiteral("All Files (*)")}));
        // Both choosers of logs open next at the first log chosen.
        const QSettings settings(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/ZKVLogReader.ini"),
            QSettings::IniFormat);
        // The first log chosen is logs[1] in the "added" row and logs[0] in the "chosen" row.
        QCOMPARE(settings.value(QStringLiteral("LastInputFilePath")).toString(),
                 QDir::toNativeSeparators(logs[added ? 1 : 0]));
    }
    // However the logs arrived, the field ends with the same quoted list the formatter makes for
    // the two paths.
    QCOMPARE(field->text(), QDir::toNativeSeparators(logFieldText(logs)));

    const auto seen =
        answerModals(window, [&] { part<QPushButton>(window, "generateButton")->click(); }, {});
    QCOMPARE(seen.size(), 0);
    // Four reports are written, named after the newest part, lic.log.
    QCOMPARE(statusText(window), QStringLiteral("4 reports written to %1").arg(out));
    const QString prefix = out + QStringLiteral("/lic_");
    QByteArray summary = readAll(prefix + QStringLiteral("Summary.txt"));
    // The summary must list the older part first, then the newer, each followed by CRLF, then an
    // empty line.
    const QByteArray names =
        QFile::encodeName(logs[1]) + "\r\n" + QFile::encodeName(logs[0]) + "\r\n\r\n";
    // On failure the summary's own text is printed.
    QVERIFY2(summary.startsWith("Log Data Summary For:\r\n" + names), summary.constData());
    QVERIFY(QFile::exists(prefix + QStringLiteral("UsageDuration.csv")));
    QVERIFY(QFile::exists(prefix + QStringLiteral("TotalDuration.csv")));
    QVERIFY(QFile::exists(prefix + QStringLiteral("UsageOverTime.csv")));
}

void JobWindowTest::theStatusBarSaysWhereTheReportsAre_data() {
    QTest::addColumn<QString>("log");
    // False removes the folder opener for that row, so no handler takes the folder.
    QTest::addColumn<bool>("browser"); // whether a file browser opens folders
    QTest::addColumn<QString>("message");
    QTest::newRow("four reports") << QStringLiteral("report.log") << true
                                  << QStringLiteral("4 reports written to {out}");
    QTest::newRow("two reports of an ISV log")
        << QStringLiteral("isv.log") << true << QStringLiteral("2 reports written to {out}");
    QTest::newRow("no file browser")
        << QStringLiteral("report.log") << false
        << QStringLiteral("4 reports written to {out}; no file browser could open the folder");
}

void JobWindowTest::theStatusBarSaysWhereTheReportsAre() {
    QFETCH(QString, log);
    QFETCH(bool, browser);
    QFETCH(QString, message);
    const QString out = tmp(QStringLiteral("out"));
    // Removing the handler here only affects this row; cleanup unsets it again regardless.
    if (!browser) {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }
    MainWindow window;
    part<QLineEdit>(window, "inputTextField")->setText(examplesDir + u'/' + log);
    part<QLineEdit>(window, "outputTextField")->setText(out);
    // No watcher and no answers: the job must finish without any modal.
    QCOMPARE(generate(window, [] {}).size(), 0);
    QCOMPARE(statusText(window),
             message.replace(QStringLiteral("{out}"), QDir::toNativeSeparators(out)));
}

// As in the window's other tests: a temporary home, and no native dialogs.
int main(int argc, char* argv[]) {
    // Exits with 1 before any test runs when the temporary home cannot be set up.
    const TemporaryHome home;
    if (!home.isValid()) {
        return 1;
    }
    // The system's reasons in the words the tests expect.
    qputenv("LC_ALL", "C");

    // Must be set before the QApplication is built; the dialogs are then Qt widgets that the
    // test's modal answering can find and press.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    JobWindowTest test;
    // Runs every private slot with the command line arguments, so a single case can be chosen by
    // name.
    return QTest::qExec(&test, argc, argv);
}

#include "JobWindowTest.moc"
