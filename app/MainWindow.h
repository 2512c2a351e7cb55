// The program's one window: the form, the two choosers with the paths they
// remember in an INI file, and the generate command that runs one analysis.
// The analysis and the writing run on a worker thread while the window goes on
// repainting; the status bar, made with the first job, shows its progress, a
// Cancel button, and how it ended. With the statistics, the results view
// below the form shows what they found.
#pragma once

#include <memory>
#include <thread>

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

class GenerateJob;
class ReportChoice;
class ResultsView;
class StatisticsChoice;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Ui {
class ZKVLogReader;
}

// The log field holds one path just as typed, or several logs, each in double
// quotes (a quote in a path doubled) and apart by spaces.
QStringList logPathsIn(const QString& field);
QString logFieldText(const QStringList& paths);

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Where the settings file holds no choice yet, the statistics are written
    // when `statisticsForNewUser`; the program asks for that.
    explicit MainWindow(QWidget* parent = nullptr, bool statisticsForNewUser = false);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void openButtonClicked();
    void addButtonClicked();
    void saveButtonClicked();
    void generateButtonClicked();
    void cancelButtonClicked();
    void showProgress();

private:
    void loadSettings();
    void saveSettings();
    void showJob(bool running);
    void jobEnded(const GenerateJob& job, bool written);
    void showResults(const GenerateJob& job);
    void hideResults();
    bool takesDrop(const QDropEvent& event) const;

    std::unique_ptr<Ui::ZKVLogReader> form;
    QString settingsFilePath;
    QString lastInputFilePath;
    QString lastOutputDir;
    QPushButton* addButton = nullptr;
    StatisticsChoice* statisticsChoice = nullptr;
    ReportChoice* reportChoice = nullptr;
    QCheckBox* safeCsvBox = nullptr;
    ResultsView* resultsView = nullptr; // made with the first results
    QSize sizeWithoutResults;

    // The job that runs, if one does, and what shows it.
    GenerateJob* job = nullptr;
    bool closeWhenJobEnds = false;
    QLabel* jobStage = nullptr;
    QProgressBar* jobProgress = nullptr;
    QPushButton* cancelButton = nullptr;
    QTimer* progressTimer = nullptr;
    QPointer<QWidget> focusBeforeJob;
    // Frees what the last job left, off the GUI thread.
    std::thread releasing;
};
