/*
 * Builds the report row: a name field and three group check boxes laid out left to right, each box
 * read from the settings file and checked where the file holds no value. Each toggle writes all
 * three boxes back through save, so the file keeps up with the boxes without any other call.
 * groups combines the boxes with the caller's statistics flag. nameError checks a non-empty name
 * with zkv::reportNameFault in the file system's encoding and wraps any fault it returns.
 */
#include "ReportChoice.h"

#include "LogAnalyzer.h"

#include <string>
#include <utility>

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStyle>

namespace {

// The INI keys that save writes and the constructor reads back; with a key renamed, the stored
// value is no longer found and the box comes up checked again.
const QString classicKey = QStringLiteral("WriteClassicReports");
const QString statisticsKey = QStringLiteral("WriteStatisticsReports");
const QString htmlKey = QStringLiteral("WriteHtmlReport");

} // namespace

ReportChoice::ReportChoice(const QString& settingsFilePath, QWidget* parent)
    : QWidget(parent), settingsFilePath_(settingsFilePath) {
    setObjectName(QStringLiteral("reportChoice"));
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("reportNameTextField"));
    name_->setPlaceholderText(tr("the newest log's"));
    name_->setToolTip(tr("The reports are named NAME_Summary.txt and so on. Empty: after the "
                         "newest log, without its last extension."));
    classic_ = new QCheckBox(tr("Class&ic reports"), this);
    classic_->setObjectName(QStringLiteral("classicCheckBox"));
    classic_->setToolTip(tr("The summary, usage over time and (report logs) the usage and "
                            "total durations"));
    statistics_ = new QCheckBox(tr("Statistics CS&V"), this);
    statistics_->setObjectName(QStringLiteral("statisticsReportsCheckBox"));
    statistics_->setToolTip(tr("The usage statistics, concurrency and denials reports"));
    // Every letter of "HTML page" is taken by the form's other mnemonics.
    html_ = new QCheckBox(tr("HTML page"), this);
    html_->setObjectName(QStringLiteral("htmlCheckBox"));
    // Room for a name as long as a dated one, at the font in use.
    name_->setMinimumWidth(
        name_->fontMetrics().horizontalAdvance(QStringLiteral("12/31/2026 23:59:59")) +
        2 * name_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
    auto* nameLabel = new QLabel(tr("Report &name"), this);
    nameLabel->setBuddy(name_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nameLabel);
    layout->addWidget(name_, 1);
    layout->addSpacing(12);
    layout->addWidget(new QLabel(tr("Write"), this));
    layout->addWidget(classic_);
    layout->addWidget(statistics_);
    layout->addWidget(html_);

    // The toggled connection is made only after setChecked, so loading the stored values does not
    // call save and write the file back.
    const QSettings settings(settingsFilePath_, QSettings::IniFormat);
    for (const auto& [box, key] :
         {std::pair(classic_, classicKey), std::pair(statistics_, statisticsKey),
          std::pair(html_, htmlKey)}) {
        box->setChecked(settings.value(key, true).toBool());
        connect(box, &QCheckBox::toggled, this, &ReportChoice::save);
    }
}

QList<QWidget*> ReportChoice::fields() const {
    return {name_, classic_, statistics_, html_};
}

void ReportChoice::setStatisticsChosen(bool chosen) {
    statistics_->setEnabled(chosen);
    html_->setEnabled(chosen);
}

// The statistics and HTML groups need both the caller's flag and their box. setStatisticsChosen
// only disables the boxes and keeps their check state, so a box can still be checked while the
// caller passes false; it then yields false here.
zkv::ReportGroups ReportChoice::groups(bool statistics) const {
    return {.classic = classic_->isChecked(),
            .statistics = statistics && statistics_->isChecked(),
            .html = statistics && html_->isChecked()};
}

QString ReportChoice::name() const {
    return name_->text();
}

// An empty name is never an error, since it stands for the newest log's name. Any other name is
// checked as the bytes QFile::encodeName gives, the form the file system receives, and an empty
// fault string means the name can be used.
QString ReportChoice::nameError() const {
    if (name_->text().isEmpty()) {
        return {};
    }
    const std::string fault = zkv::reportNameFault(QFile::encodeName(name_->text()).toStdString());
    return fault.empty() ? QString() : tr("Report name %1").arg(QFile::decodeName(fault.c_str()));
}

// Only the row's own keys are written.
void ReportChoice::save() {
    QSettings settings(settingsFilePath_, QSettings::IniFormat);
    settings.setValue(classicKey, classic_->isChecked());
    settings.setValue(statisticsKey, statistics_->isChecked());
    settings.setValue(htmlKey, html_->isChecked());
}
