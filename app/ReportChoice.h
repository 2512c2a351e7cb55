// The form's row that names a job's reports and chooses which of them it
// writes: the classic reports of the log, the statistics' three, the HTML
// page. The name is the job's (empty: the newest log's), the choice is
// remembered in the settings file as soon as it changes.
#pragma once

#include "ReportSet.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;

class ReportChoice : public QWidget {
    Q_OBJECT

public:
    // Reads the settings file; every group is chosen where it holds no choice yet.
    explicit ReportChoice(const QString& settingsFilePath, QWidget* parent = nullptr);

    // The statistics' groups can be chosen only while the statistics are.
    void setStatisticsChosen(bool chosen);
    // The groups a job writes; none of the statistics' without `statistics`.
    zkv::ReportGroups groups(bool statistics) const;
    // The name as typed; empty for the newest log's.
    QString name() const;
    // Why the name cannot be used, or empty.
    QString nameError() const;
    QLineEdit* nameField() const { return name_; }
    // The row's fields, in the order Tab visits them.
    QList<QWidget*> fields() const;

private:
    void save();

    QString settingsFilePath_;
    QLineEdit* name_ = nullptr;
    QCheckBox* classic_ = nullptr;
    QCheckBox* statistics_ = nullptr;
    QCheckBox* html_ = nullptr;
};
