#include "MainWindow.h"

#include "Errors.h"
#include "HelpMenu.h"
#include "LogAnalyzer.h"
#include "ui_MainWindow.h"

#include <exception>
#include <string>

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The version comes from the project so that the window and the command-line
// tool never disagree.
constexpr char applicationTitle[] = "ZKV Log Reader";
constexpr char settingsName[] = "ZKVLogReader";
constexpr char versionMajor[] = ZKV_VERSION_MAJOR;
constexpr char versionMinor[] = ZKV_VERSION_MINOR;
constexpr char versionPatch[] = ZKV_VERSION_PATCH;

// Paths cross in the file system's own encoding (UTF-8 here), so a name with
// "é" or "€" reaches the core as the bytes on disk; its texts come back the same way.
std::string toCore(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString fromCore(const char* text) {
    return QFile::decodeName(text);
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

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), form(new Ui::ZKVLogReader) {
    form->setupUi(this);
    setWindowTitle(QString::fromLatin1(applicationTitle) + u' ' +
                   QString::fromLatin1(versionMajor) + u'.' + QString::fromLatin1(versionMinor) +
                   u'.' + QString::fromLatin1(versionPatch));

    connect(form->openButton, &QPushButton::clicked, this, &MainWindow::openButtonClicked);
    connect(form->saveButton, &QPushButton::clicked, this, &MainWindow::saveButtonClicked);
    connect(form->generateButton, &QPushButton::clicked, this, &MainWindow::generateButtonClicked);

    // No organisation or application name is set, so the file sits directly in
    // the per-user data folder, shared by every version of the program.
    settingsFilePath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       u'/' + QString::fromLatin1(settingsName) + QStringLiteral(".ini");
    qDebug() << "Settings filepath: " << settingsFilePath;
    addHelpMenu(*this, settingsFilePath);
}

MainWindow::~MainWindow() = default;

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
    const QString chosen =
        QFileDialog::getOpenFileName(this, tr("Open ZKV report or ISV log file"), lastInputFilePath,
                                     tr("Log Files (*.log *.txt);;All Files (*.*)"));
    if (chosen.isEmpty()) {
        return;
    }
    lastInputFilePath = QDir::toNativeSeparators(chosen);
    form->inputTextField->setText(lastInputFilePath);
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

// Runs one analysis from the two fields. The fields are taken as typed (spaces
// are part of a path); the settings file is neither read nor written here.
void MainWindow::generateButtonClicked() {
    lastInputFilePath = form->inputTextField->text();
    lastOutputDir = QDir::toNativeSeparators(form->outputTextField->text());
    const std::string inputPath = toCore(lastInputFilePath);
    const std::string outputDir = toCore(lastOutputDir);

    setCursor(Qt::WaitCursor);
    // A slot must not let an exception escape, so every error of the command ends here.
    try {
        // QDir takes an empty path for the current folder, hence the own check.
        if (outputDir.empty() || !QDir(lastOutputDir).exists()) {
            throw zkv::CannotFindDirException(outputDir);
        }
        const zkv::LogAnalyzer analyzer(inputPath, outputDir);
        std::string existingReports;
        analyzer.listExistingReports(existingReports);
        if (existingReports.empty() || overwriteConfirmed(existingReports)) {
            analyzer.writeReports();
            // A URL made from the local path keeps "#", "?" and "%" in folder
            // names; made absolute, a typed relative folder still opens.
            QDesktopServices::openUrl(
                QUrl::fromLocalFile(QFileInfo(lastOutputDir).absoluteFilePath()));
        }
    } catch (const std::exception& error) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), fromCore(error.what()));
        box.exec();
    }
    setCursor(Qt::ArrowCursor);
}
