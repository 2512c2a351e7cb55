// The form's row that decides whether a job writes the usage statistics and
// the HTML report, with their period, denial window and the optional range of
// time they cover; each remembered in the settings file beside the two paths
// as soon as it changes.
#pragma once

#include "AnalysisOptions.h"

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

class StatisticsChoice : public QWidget {
    Q_OBJECT

public:
    // Reads the settings file; `enabledForNewUser` where it holds no choice yet.
    StatisticsChoice(const QString& settingsFilePath, bool enabledForNewUser,
                     QWidget* parent = nullptr);

    // The range's bounds are those of readable fields; rangeError() says
    // whether they all are.
    zkv::StatisticsOptions options() const;
    // Why the range cannot be used, or empty; always empty with the box unchecked.
    QString rangeError() const;
    // The row's fields, in the order Tab visits them.
    QList<QWidget*> fields() const;

signals:
    // The box was checked or unchecked.
    void chosenChanged(bool chosen);
    // Enter was pressed in one of the row's fields.
    void submitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void save();
    void enableDetails();

    QString settingsFilePath_;
    QCheckBox* enabled_ = nullptr;
    QComboBox* period_ = nullptr;
    QSpinBox* denialWindow_ = nullptr;
    QLineEdit* from_ = nullptr;
    QLineEdit* to_ = nullptr;
};
