// The form's row that decides whether a job writes the usage statistics and
// the HTML report, with their period and denial window; each remembered in
// the settings file beside the two paths as soon as it changes.
#pragma once

#include "AnalysisOptions.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QSpinBox;

class StatisticsChoice : public QWidget {
    Q_OBJECT

public:
    // Reads the settings file; `enabledForNewUser` where it holds no choice yet.
    StatisticsChoice(const QString& settingsFilePath, bool enabledForNewUser,
                     QWidget* parent = nullptr);

    zkv::StatisticsOptions options() const;

private:
    void save();
    void enableDetails();

    QString settingsFilePath_;
    QCheckBox* enabled_ = nullptr;
    QComboBox* period_ = nullptr;
    QSpinBox* denialWindow_ = nullptr;
};
