#include "StatisticsChoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>

namespace {

const QString enabledKey = QStringLiteral("WriteStatistics");
const QString periodKey = QStringLiteral("StatisticsPeriod");
const QString denialWindowKey = QStringLiteral("DenialWindow");

// As the command line names them.
struct PeriodName {
    zkv::StatisticsPeriod period;
    const char* name;
};
constexpr PeriodName periods[] = {{zkv::StatisticsPeriod::Hour, "hour"},
                                  {zkv::StatisticsPeriod::Day, "day"},
                                  {zkv::StatisticsPeriod::Week, "week"},
                                  {zkv::StatisticsPeriod::Month, "month"}};

} // namespace

StatisticsChoice::StatisticsChoice(const QString& settingsFilePath, bool enabledForNewUser,
                                   QWidget* parent)
    : QWidget(parent), settingsFilePath_(settingsFilePath) {
    setObjectName(QStringLiteral("statisticsChoice"));
    enabled_ = new QCheckBox(tr("Usage &statistics and HTML report"), this);
    enabled_->setObjectName(QStringLiteral("statisticsCheckBox"));
    period_ = new QComboBox(this);
    period_->setObjectName(QStringLiteral("periodComboBox"));
    for (const PeriodName& period : periods) {
        period_->addItem(QString::fromLatin1(period.name));
    }
    denialWindow_ = new QSpinBox(this);
    denialWindow_->setObjectName(QStringLiteral("denialWindowSpinBox"));
    denialWindow_->setRange(0, int(zkv::StatisticsOptions::maxDenialWindow));
    denialWindow_->setSuffix(tr(" s"));
    // Tab keeps stopping where it always did; the mnemonics reach these.
    for (QWidget* widget : {static_cast<QWidget*>(enabled_), static_cast<QWidget*>(period_),
                            static_cast<QWidget*>(denialWindow_)}) {
        widget->setFocusPolicy(Qt::ClickFocus);
    }
    // The spin box's own field takes the focus for it.
    for (QWidget* inner : denialWindow_->findChildren<QWidget*>()) {
        inner->setFocusPolicy(Qt::ClickFocus);
    }
    auto* periodLabel = new QLabel(tr("&Period"), this);
    periodLabel->setBuddy(period_);
    auto* windowLabel = new QLabel(tr("Denial &window"), this);
    windowLabel->setBuddy(denialWindow_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(enabled_);
    layout->addSpacing(12);
    layout->addWidget(periodLabel);
    layout->addWidget(period_);
    layout->addSpacing(12);
    layout->addWidget(windowLabel);
    layout->addWidget(denialWindow_);
    layout->addStretch(1);

    const QSettings settings(settingsFilePath_, QSettings::IniFormat);
    const zkv::StatisticsOptions defaults;
    enabled_->setChecked(settings.value(enabledKey, enabledForNewUser).toBool());
    const QString period = settings.value(periodKey).toString();
    const int index = period_->findText(period);
    period_->setCurrentIndex(index >= 0 ? index : int(defaults.period));
    bool read = false;
    const uint window = settings.value(denialWindowKey).toUInt(&read);
    denialWindow_->setValue(read && window <= zkv::StatisticsOptions::maxDenialWindow
                                ? int(window)
                                : int(defaults.denialWindow));
    enableDetails();

    connect(enabled_, &QCheckBox::toggled, this, [this] {
        enableDetails();
        save();
    });
    connect(period_, &QComboBox::currentIndexChanged, this, &StatisticsChoice::save);
    connect(denialWindow_, &QSpinBox::valueChanged, this, &StatisticsChoice::save);
}

zkv::StatisticsOptions StatisticsChoice::options() const {
    zkv::StatisticsOptions options;
    options.enabled = enabled_->isChecked();
    options.period = periods[std::size_t(period_->currentIndex())].period;
    options.denialWindow = std::uint32_t(denialWindow_->value());
    return options;
}

// Only the row's own keys are written; the paths keep what the choosers stored.
void StatisticsChoice::save() {
    QSettings settings(settingsFilePath_, QSettings::IniFormat);
    settings.setValue(enabledKey, enabled_->isChecked());
    settings.setValue(periodKey, period_->currentText());
    settings.setValue(denialWindowKey, denialWindow_->value());
}

void StatisticsChoice::enableDetails() {
    period_->setEnabled(enabled_->isChecked());
    denialWindow_->setEnabled(enabled_->isChecked());
}
