// The results of the last job with the statistics: a table with one row per
// product (the whole-log figures of the HTML report's "At a glance"), a chart
// of the selected product's licenses in use with its owned line, and buttons
// that open the output folder and the HTML report.
#pragma once

#include "JobResults.h"

#include <QString>
#include <QWidget>

class QChartView;
class QLabel;
class QPushButton;
class QTableWidget;

class ResultsView : public QWidget {
    Q_OBJECT

public:
    explicit ResultsView(QWidget* parent = nullptr);

    // `folder` is where the reports went.
    void showResults(JobResults results, const QString& folder);

signals:
    // What the status bar should say, when the desktop could not open something.
    void message(const QString& text);

private slots:
    void showChart();
    void openFolder();
    void openHtmlReport();

private:
    void open(const QString& path, const QString& what);

    JobResults results_;
    QString folder_;
    QTableWidget* table_ = nullptr;
    QChartView* chart_ = nullptr;
    QLabel* noChart_ = nullptr;
    QPushButton* folderButton_ = nullptr;
    QPushButton* htmlButton_ = nullptr;
};
