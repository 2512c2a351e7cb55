// The program's one window: the form, the two choosers with the paths they
// remember in an INI file, and the generate command that runs one analysis.
// The analysis and the writing run on a worker thread while the window goes on
// repainting; the status bar, made with the first job, shows its progress, a
// Cancel button, and how it ended.
#pragma once

#include <memory>
#include <thread>

#include <QMainWindow>
#include <QPointer>
#include <QString>

class GenerateJob;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Ui {
class ZKVLogReader;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void openButtonClicked();
    void saveButtonClicked();
    void generateButtonClicked();
    void cancelButtonClicked();
    void showProgress();

private:
    void loadSettings();
    void saveSettings();
    void showJob(bool running);
    void jobEnded(const GenerateJob& job, bool written);
    bool takesDrop(const QDropEvent& event) const;

    std::unique_ptr<Ui::ZKVLogReader> form;
    QString settingsFilePath;
    QString lastInputFilePath;
    QString lastOutputDir;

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
