// The program's one window: the form, the two choosers with the paths they
// remember in an INI file, and the generate command that runs one analysis.
// Everything runs on the GUI thread; an analysis blocks the window until done.
#pragma once

#include <memory>

#include <QMainWindow>
#include <QString>

namespace Ui {
class ZKVLogReader;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

private slots:
    void openButtonClicked();
    void saveButtonClicked();
    void generateButtonClicked();

private:
    void loadSettings();
    void saveSettings();

    std::unique_ptr<Ui::ZKVLogReader> form;
    QString settingsFilePath;
    QString lastInputFilePath;
    QString lastOutputDir;
};
