#include "MainWindow.h"

#include "Errors.h"
#include "GenerateJob.h"
#include "HelpMenu.h"
#include "JobControl.h"
#include "LogAnalyzer.h"
#include "ReportChoice.h"
#include "ResultsView.h"
#include "StatisticsChoice.h"
#include "ui_MainWindow.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

// The version comes from the project so that the window and the command-line
// tool never disagree.
constexpr char applicationTitle[] = "ZKV Log Reader";
constexpr char settingsName[] = "ZKVLogReader";
constexpr char versionMajor[] = ZKV_VERSION_MAJOR;
constexpr char versionMinor[] = ZKV_VERSION_MINOR;
constexpr char versionPatch[] = ZKV_VERSION_PATCH;

const QString safeCsvKey = QStringLiteral("SpreadsheetSafeCsv");

// Paths cross in the file system's own encoding (UTF-8 here), so a name with
// "é" or "€" reaches the core as the bytes on disk; its texts come back the same way.
std::string toCore(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromCore(const char* text) {
    return QFile::decodeName(text);
}

// 0 when the typed output folder is one; else why not, as the system says it,
// or -1 when it says nothing.
int folderError(const QString& folder) {
    if (QDir(folder).exists()) {
        return 0;
    }
    std::error_code error;
    const auto status = std::filesystem::status(QFile::encodeName(folder).toStdString(), error);
    if (error) {
        return error.value();
    }
    return status.type() == std::filesystem::file_type::directory ? -1 : ENOTDIR;
}

// The error's text, unchanged, and the system's reason beneath it where there is one.
void showError(const std::exception& error) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), fromCore(error.what()));
    if (const int reason = zkv::systemErrorOf(error)) {
        box.setInformativeText(
            QString::fromLocal8Bit(std::generic_category().message(reason).c_str()));
    } else if (dynamic_cast<const zkv::DamagedCompressedLogException*>(&error) != nullptr) {
        box.setInformativeText(QStringLiteral(
            "The file is a compressed log that is damaged or incomplete, so none of it is read."));
    }
    box.exec();
}

bool overwriteConfirmed(const std::string& existingReports) {
    const QString text = QDir::toNativeSeparators(
        QStringLiteral("Do you wish to overwrite the following files?\n\n") +
        fromCore(existingReports.c_str()));
    QMessageBox question(QMessageBox::NoIcon, QStringLiteral("Overwrite?"), text,
                         QMessageBox::Yes | QMessageBox::No);
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

void showErrorText(const QString& text) {
    QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text).exec();
}

// What both choosers of logs offer.
QString logFileFilter() {
    // Rotated logs (lic.log.1) and compressed ones (lic.log.2.gz) are logs too.
    return MainWindow::tr("Logs (*.log *.log.* *.txt *.gz);;All Files (*)");
}

} // namespace

QStringList logPathsIn(const QString& field) {
    QStringList paths;
    qsizetype at = 0;
    while (at < field.size()) {
        if (field[at] != u'"') {
            return {field};
        }
        QString path;
        ++at;
        while (true) {
            if (at >= field.size()) {
                return {field}; // no closing quote
            }
            if (field[at] == u'"') {
                if (at + 1 < field.size() && field[at + 1] == u'"') {
                    path += u'"';
                    at += 2;
                    continue;
                }
                ++at;
                break;
            }
            path += field[at++];
        }
        if (at < field.size() && field[at] != u' ') {
            return {field};
        }
        while (at < field.size() && field[at] == u' ') {
            ++at;
        }
        paths.append(path);
    }
    // One path in quotes is a path of quotes, as it always was.
    return paths.size() >= 2 ? paths : QStringList{field};
}

QString logFieldText(const QStringList& paths) {
    if (paths.size() == 1) {
        return paths.front();
    }
    QStringList quoted;
    for (QString path : paths) {
        quoted.append(u'"' + path.replace(u'"', QStringLiteral("\"\"")) + u'"');
    }
    return quoted.join(u' ');
}

MainWindow::MainWindow(QWidget* parent, bool statisticsForNewUser)
    : QMainWindow(parent), form(new Ui::ZKVLogReader) {
    form->setupUi(this);
    setWindowTitle(QString::fromLatin1(applicationTitle) + u' ' +
                   QString::fromLatin1(versionMajor) + u'.' + QString::fromLatin1(versionMinor) +
                   u'.' + QString::fromLatin1(versionPatch));

    connect(form->openButton, &QPushButton::clicked, this, &MainWindow::openButtonClicked);
    // Several logs of one server are chosen here.
    addButton = new QPushButton(tr("&Add Logs..."), this);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setToolTip(tr("Add logs to those in the field: several logs of one server, "
                             "rotated ones too, are analysed as one, in time order"));
    form->gridLayout_2->addWidget(addButton, 1, 3);
    connect(addButton, &QPushButton::clicked, this, &MainWindow::addButtonClicked);
    connect(form->saveButton, &QPushButton::clicked, this, &MainWindow::saveButtonClicked);
    connect(form->generateButton, &QPushButton::clicked, this, &MainWindow::generateButtonClicked);
    // Enter in either field generates, as a dialog's default button would.
    connect(form->inputTextField, &QLineEdit::returnPressed, form->generateButton,
            &QPushButton::click);
    connect(form->outputTextField, &QLineEdit::returnPressed, form->generateButton,
            &QPushButton::click);

    // A file dragged from the file browser fills the log field, a folder the
    // output field, wherever it is dropped; the fields would take the URL as text.
    setAcceptDrops(true);
    form->inputTextField->installEventFilter(this);
    form->outputTextField->installEventFilter(this);

    // No organisation or application name is set, so the file sits directly in
    // the per-user data folder, shared by every version of the program.
    settingsFilePath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       u'/' + QString::fromLatin1(settingsName) + QStringLiteral(".ini");
    qDebug() << "Settings filepath: " << settingsFilePath;
    addHelpMenu(*this, settingsFilePath);

    // Below the form's rows, so that theirs stay where they always were.
    statisticsChoice = new StatisticsChoice(settingsFilePath, statisticsForNewUser, this);
    form->gridLayout_2->addWidget(statisticsChoice, 6, 0, 1, 3);
    // Below it, as its reports are chosen only with it.
    reportChoice = new ReportChoice(settingsFilePath, this);
    form->gridLayout_2->addWidget(reportChoice, 7, 0, 1, 3);
    reportChoice->setStatisticsChosen(statisticsChoice->options().enabled);
    connect(statisticsChoice, &StatisticsChoice::chosenChanged, reportChoice,
            &ReportChoice::setStatisticsChosen);
    connect(reportChoice->nameField(), &QLineEdit::returnPressed, form->generateButton,
            &QPushButton::click);
    connect(statisticsChoice, &StatisticsChoice::submitted, form->generateButton,
            &QPushButton::click);

    // How the CSV reports are written, beside Generate in a place of the row
    // that was empty; remembered as soon as it changes. Off for a new user:
    // plain CSV is what scripts read.
    safeCsvBox = new QCheckBox(tr("Spreadsheet-safe &CSV"), this);
    safeCsvBox->setObjectName(QStringLiteral("safeCsvCheckBox"));
    safeCsvBox->setToolTip(tr("In every CSV report, a cell that begins with =, +, - or @ and is "
                              "no plain number gets a leading ', so that a spreadsheet shows it "
                              "as text, and a cell that holds a comma or a double quote is "
                              "quoted. Unchecked, the CSV reports are byte for byte as ever."));
    safeCsvBox->setChecked(
        QSettings(settingsFilePath, QSettings::IniFormat).value(safeCsvKey, false).toBool());
    connect(safeCsvBox, &QCheckBox::toggled, this, [this](bool checked) {
        QSettings(settingsFilePath, QSettings::IniFormat).setValue(safeCsvKey, checked);
    });
    form->gridLayout_2->addWidget(safeCsvBox, 4, 2, 1, 2);

    // Tab visits the form from top to bottom and ends at Generate; the
    // results, made later, follow it.
    QList<QWidget*> order = {form->inputTextField, form->openButton, addButton,
                             form->outputTextField, form->saveButton};
    order += statisticsChoice->fields();
    order += reportChoice->fields();
    order += {safeCsvBox, form->generateButton};
    for (qsizetype at = 1; at < order.size(); ++at) {
        setTabOrder(order[at - 1], order[at]);
    }
}

MainWindow::~MainWindow() {
    if (releasing.joinable()) {
        releasing.join();
    }
}

void MainWindow::loadSettings() {
    const QSettings settings(settingsFilePath, QSettings::IniFormat);
    lastInputFilePath = settings.value(QStringLiteral("LastInputFilePath"), QString()).toString();
    lastOutputDir = settings.value(QStringLiteral("LastOutputDir"), QString()).toString();
}

void MainWindow::saveSettings() {
    QSettings settings(settingsFilePath, QSettings::IniFormat);
    settings.setValue(QStringLiteral("LastInputFilePath"), lastInputFilePath);
    settings.setValue(QStringLiteral("LastOutputDir"), lastOutputDir);
}

// Both choosers reload the file first, so the key they do not change keeps its
// stored value rather than whatever the other field holds.
void MainWindow::openButtonClicked() {
    loadSettings();
    const QString chosen = QFileDialog::getOpenFileName(this, tr("Open ZKV report or ISV log file"),
                                                        lastInputFilePath, logFileFilter());
    if (chosen.isEmpty()) {
        return;
    }
    lastInputFilePath = QDir::toNativeSeparators(chosen);
    form->inputTextField->setText(lastInputFilePath);
    saveSettings();
}

// Adds the chosen logs to those the field names; the first chosen is where
// both choosers of logs open next time.
void MainWindow::addButtonClicked() {
    loadSettings();
    const QStringList chosen = QFileDialog::getOpenFileNames(this, tr("Add ZKV report or ISV logs"),
                                                             lastInputFilePath, logFileFilter());
    if (chosen.isEmpty()) {
        return;
    }
    const QString typed = form->inputTextField->text();
    QStringList paths = typed.isEmpty() ? QStringList() : logPathsIn(typed);
    for (const QString& path : chosen) {
        const QString native = QDir::toNativeSeparators(path);
        if (!paths.contains(native)) {
            paths.append(native);
        }
    }
    lastInputFilePath = QDir::toNativeSeparators(chosen.front());
    form->inputTextField->setText(logFieldText(paths));
    saveSettings();
}

void MainWindow::saveButtonClicked() {
    loadSettings();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("Set the directory to save the results"), lastOutputDir,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty()) {
        return;
    }
    lastOutputDir = QDir::toNativeSeparators(chosen);
    form->outputTextField->setText(lastOutputDir);
    saveSettings();
}

// Runs one job from the two fields. The fields are taken as typed (spaces
// are part of a path); the settings file is neither read nor written here. The
// command returns when the job has ended; meanwhile the window goes on.
void MainWindow::generateButtonClicked() {
    if (job != nullptr) {
        return;
    }
    // An unreadable range, a name that is no file name or no report at all
    // starts no job.
    if (const QString rangeError = statisticsChoice->rangeError(); !rangeError.isEmpty()) {
        showErrorText(rangeError);
        return;
    }
    if (const QString nameError = reportChoice->nameError(); !nameError.isEmpty()) {
        showErrorText(nameError);
        return;
    }
    const zkv::StatisticsOptions statistics = statisticsChoice->options();
    const zkv::ReportGroups groups = reportChoice->groups(statistics.enabled);
    if (!groups.any()) {
        showErrorText(tr("No report is chosen to be written"));
        return;
    }
    lastInputFilePath = form->inputTextField->text();
    lastOutputDir = QDir::toNativeSeparators(form->outputTextField->text());

    setCursor(Qt::WaitCursor);
    std::vector<std::string> logs;
    for (const QString& path : logPathsIn(lastInputFilePath)) {
        logs.push_back(toCore(path));
    }
    const zkv::ReportOptions reports{
        .csvCells = safeCsvBox->isChecked() ? zkv::CsvCells::SpreadsheetSafe : zkv::CsvCells::Plain,
        .groups = groups};
    GenerateJob generate(std::move(logs), toCore(lastOutputDir), folderError(lastOutputDir),
                         statistics, reports, toCore(reportChoice->name()));
    job = &generate;
    showJob(true);
    bool written = false;
    // The question comes between the two steps, on this thread, as it always did.
    if (generate.analyse() && !generate.cancelling()) {
        const std::string& existing = generate.existingReports();
        if (existing.empty() || overwriteConfirmed(existing)) {
            written = generate.write();
        }
    }
    if (written) {
        generate.freeAnalysis(); // before the folder opens
    }
    showJob(false);
    job = nullptr;
    jobEnded(generate, written);
    // The last job's release has long ended by now.
    if (releasing.joinable()) {
        releasing.join();
    }
    releasing = generate.release();
    setCursor(Qt::ArrowCursor);
    if (closeWhenJobEnds) {
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Every end of a job comes here, and every error of one: the window's one catcher.
void MainWindow::jobEnded(const GenerateJob& ended, bool written) {
    try {
        ended.result();
        if (written) {
            // A URL made from the local path keeps "#", "?" and "%" in folder
            // names; made absolute, a typed relative folder still opens.
            const QString folder = QFileInfo(lastOutputDir).absoluteFilePath();
            const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            const std::size_t count = ended.reportsWritten();
            QString message = count == 1 ? tr("1 report written to %1")
                                         : tr("%1 reports written to %2").arg(count);
            message = message.arg(QDir::toNativeSeparators(folder));
            if (!opened) {
                message += tr("; no file browser could open the folder");
            }
            // The box takes the warning of a file without license events; the
            // status bar the others, after how the job ended.
            const std::string& noEvents = ended.noLicenseEventsWarning();
            bool noLicenseEvents = false;
            for (const std::string& warning : ended.warnings()) {
                if (warning == noEvents) {
                    noLicenseEvents = true;
                } else {
                    message += QStringLiteral("; ") + fromCore(warning.c_str());
                }
            }
            statusBar()->showMessage(message);
            showResults(ended);
            if (noLicenseEvents) {
                QMessageBox::warning(this, tr("Warning"), fromCore(noEvents.c_str()));
            }
        } else if (ended.cancelling()) {
            statusBar()->showMessage(tr("Cancelled"));
        }
    } catch (const zkv::JobCancelledException&) {
        statusBar()->showMessage(tr("Cancelled"));
    } catch (const std::exception& error) {
        showError(error);
    }
}

void MainWindow::showResults(const GenerateJob& ended) {
    if (!ended.results()) {
        hideResults();
        return;
    }
    if (resultsView == nullptr) {
        sizeWithoutResults = size();
        resultsView = new ResultsView(this);
        form->gridLayout_2->addWidget(resultsView, 8, 0, 1, 3);
        form->gridLayout_2->setRowStretch(8, 1);
        connect(resultsView, &ResultsView::message, this,
                [this](const QString& text) { statusBar()->showMessage(text); });
    }
    resultsView->showResults(*ended.results(), QFileInfo(lastOutputDir).absoluteFilePath());
    // The window grows to show the results, never shrinks while they show.
    resultsView->show();
    const QSize needed = sizeHint().expandedTo(minimumSizeHint());
    resize(std::max({width(), 820, needed.width()}), std::max({height(), 660, needed.height()}));
}

// Without the results the window takes back the height they had, as far as
// the user did not make it taller before.
void MainWindow::hideResults() {
    if (resultsView == nullptr || resultsView->isHidden()) {
        return;
    }
    resultsView->hide();
    centralWidget()->layout()->activate();
    layout()->activate();
    resize(width(), std::max(sizeWithoutResults.height(), minimumSizeHint().height()));
}

void MainWindow::cancelButtonClicked() {
    if (job != nullptr) {
        job->cancel();
        cancelButton->setEnabled(false);
        showProgress();
    }
}

// While a job runs the form takes nothing, and the status bar shows the job;
// its widgets are made with the first job.
void MainWindow::showJob(bool running) {
    if (jobProgress == nullptr) {
        jobStage = new QLabel(this);
        jobStage->setObjectName(QStringLiteral("jobStage"));
        jobProgress = new QProgressBar(this);
        jobProgress->setObjectName(QStringLiteral("jobProgress"));
        jobProgress->setRange(0, 1000);
        jobProgress->setMaximumWidth(200);
        cancelButton = new QPushButton(tr("Cancel"), this);
        cancelButton->setObjectName(QStringLiteral("cancelButton"));
        cancelButton->setShortcut(Qt::Key_Escape);
        cancelButton->setCursor(Qt::ArrowCursor); // the window shows the busy one
        connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelButtonClicked);
        statusBar()->addPermanentWidget(jobStage, 1);
        statusBar()->addPermanentWidget(jobProgress);
        statusBar()->addPermanentWidget(cancelButton);
        progressTimer = new QTimer(this);
        progressTimer->setInterval(50);
        connect(progressTimer, &QTimer::timeout, this, &MainWindow::showProgress);
    }
    if (running) {
        focusBeforeJob = QApplication::focusWidget();
        // Results of an earlier job would stand beside this one's outcome.
        hideResults();
    }
    for (QWidget* part :
         {static_cast<QWidget*>(form->inputTextField), static_cast<QWidget*>(form->openButton),
          static_cast<QWidget*>(addButton), static_cast<QWidget*>(form->outputTextField),
          static_cast<QWidget*>(form->saveButton), static_cast<QWidget*>(form->generateButton),
          static_cast<QWidget*>(statisticsChoice), static_cast<QWidget*>(reportChoice),
          static_cast<QWidget*>(safeCsvBox)}) {
        part->setEnabled(!running);
    }
    statusBar()->clearMessage();
    jobStage->setVisible(running);
    jobProgress->setVisible(running);
    cancelButton->setVisible(running);
    cancelButton->setEnabled(true);
    if (running) {
        jobProgress->setValue(0);
        showProgress();
        progressTimer->start();
    } else {
        progressTimer->stop();
        if (focusBeforeJob) {
            focusBeforeJob->setFocus();
        }
    }
}

void MainWindow::showProgress() {
    if (job == nullptr) {
        return;
    }
    const zkv::JobProgress progress = job->progress();
    QString stage;
    switch (progress.stage) {
    case zkv::JobStage::Reading:
        stage = tr("Reading");
        break;
    case zkv::JobStage::Analysing:
        stage = tr("Analysing");
        break;
    case zkv::JobStage::Writing:
        stage = tr("Writing %1").arg(fromCore(progress.report.c_str()));
        break;
    }
    jobStage->setText(job->cancelling() ? tr("Cancelling...") : stage);
    jobProgress->setValue(int(progress.fraction * 1000));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (job == nullptr) {
        QMainWindow::closeEvent(event);
        return;
    }
    // The window closes once the job has stopped, a moment later.
    event->ignore();
    if (closeWhenJobEnds) {
        return;
    }
    QMessageBox question(QMessageBox::Question, tr("Cancel?"),
                         tr("Reports are being generated. Cancel the job and close the window?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() == QMessageBox::Yes && job != nullptr) {
        closeWhenJobEnds = true;
        job->cancel();
    }
}

// Local files and folders only, and none while a job runs.
bool MainWindow::takesDrop(const QDropEvent& event) const {
    if (job != nullptr || !event.mimeData()->hasUrls()) {
        return false;
    }
    for (const QUrl& url : event.mimeData()->urls()) {
        if (url.isLocalFile()) {
            return true;
        }
    }
    return false;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (takesDrop(*event)) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!takesDrop(*event)) {
        return;
    }
    // Several files dropped at once are several logs of one server.
    QStringList logs;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            const QString path = QDir::toNativeSeparators(url.toLocalFile());
            if (QFileInfo(path).isDir()) {
                form->outputTextField->setText(path);
            } else if (!logs.contains(path)) {
                logs.append(path);
            }
        }
    }
    if (!logs.isEmpty()) {
        form->inputTextField->setText(logFieldText(logs));
    }
    event->acceptProposedAction();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool field = watched == form->inputTextField || watched == form->outputTextField;
    if (field && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                  event->type() == QEvent::Drop)) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (takesDrop(*drop)) {
            if (event->type() == QEvent::Drop) {
                dropEvent(drop);
            } else {
                drop->acceptProposedAction();
            }
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
