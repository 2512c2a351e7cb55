/*
 * Builds the form's statistics row (a check box, a period list, a denial-window spin box and two
 * range fields), fills it from the INI settings file and writes every later change straight back
 * through save(). The constructor loads the stored values before it connects any change signal, so
 * loading never rewrites the file. options() turns the widgets into zkv::StatisticsOptions, and
 * rangeError() checks the same range fields first, naming the first unreadable bound or a range
 * that ends too early. Enter in a range field or in the spin box emits submitted(), and toggling
 * the box enables the details, saves and emits chosenChanged().
 */
#include "StatisticsChoice.h"

#include "RangeDate.h"

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Keys of the settings file, shared by the constructor's reading and save().
const QString enabledKey = QStringLiteral("WriteStatistics");
const QString periodKey = QStringLiteral("StatisticsPeriod");
const QString denialWindowKey = QStringLiteral("DenialWindow");
const QString fromKey = QStringLiteral("StatisticsFrom");
const QString toKey = QStringLiteral("StatisticsTo");

// The dates are digits, slashes, colons and a space: Latin-1 holds them.
std::optional<std::int64_t> rangeBound(const QLineEdit& field, bool from) {
    // Trimmed first, so spaces around a date do not make the bound unreadable; `text` owns the
    // bytes the view below points into and must outlive the call.
    const QByteArray text = field.text().trimmed().toLatin1();
    const std::string_view view(text.constData(), std::size_t(text.size()));
    return from ? zkv::readRangeFrom(view) : zkv::readRangeTo(view);
}

// As the command line names them.
struct PeriodName {
    zkv::StatisticsPeriod period;
    const char* name;
};
// The combo box lists these in this order, so options() maps a combo index straight back to its
// period through this array.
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
    // The same upper bound is checked again when a stored window is read back.
    denialWindow_->setRange(0, int(zkv::StatisticsOptions::maxDenialWindow));
    denialWindow_->setSuffix(tr(" s"));
    from_ = new QLineEdit(this);
    from_->setObjectName(QStringLiteral("fromTextField"));
    to_ = new QLineEdit(this);
    to_->setObjectName(QStringLiteral("toTextField"));
    for (QLineEdit* field : {from_, to_}) {
        field->setPlaceholderText(tr("mm/dd/yyyy"));
        field->setToolTip(tr("mm/dd/yyyy or mm/dd/yyyy hh:mm:ss (24-hour); a date alone is "
                             "its whole day. Empty: the whole log."));
    }
    // Room for the longest bound the fields read, at the font in use.
    const int boundWidth =
        from_->fontMetrics().horizontalAdvance(QStringLiteral("12/31/2026 23:59:59"));
    // Each field gets the text's width plus its text margins, a frame on both sides and 8 spare
    // pixels.
    for (QLineEdit* field : {from_, to_}) {
        const QMargins margins = field->textMargins();
        field->setMinimumWidth(boundWidth + margins.left() + margins.right() +
                               2 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 8);
        // Enter in either range field asks the form to run, like Enter in the spin box through
        // eventFilter().
        connect(field, &QLineEdit::returnPressed, this, &StatisticsChoice::submitted);
    }
    // The spin box's own field takes the focus for it, and Enter there is the
    // spin box's to pass on.
    for (QWidget* inner : denialWindow_->findChildren<QWidget*>()) {
        inner->setFocusPolicy(Qt::ClickFocus);
    }
    denialWindow_->setFocusPolicy(Qt::WheelFocus);
    // eventFilter() takes the spin box's Return and Enter keys.
    denialWindow_->installEventFilter(this);
    auto* periodLabel = new QLabel(tr("&Period"), this);
    periodLabel->setBuddy(period_);
    auto* windowLabel = new QLabel(tr("Denial &window"), this);
    windowLabel->setBuddy(denialWindow_);
    auto* fromLabel = new QLabel(tr("Fro&m"), this);
    fromLabel->setObjectName(QStringLiteral("fromLabel"));
    fromLabel->setBuddy(from_);
    auto* toLabel = new QLabel(tr("&To"), this);
    toLabel->setObjectName(QStringLiteral("toLabel"));
    toLabel->setBuddy(to_);

    // The range on a line of its own, so that its fields keep their width at
    // the window's default size.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* choices = new QHBoxLayout;
    choices->addWidget(enabled_);
    choices->addSpacing(12);
    choices->addWidget(periodLabel);
    choices->addWidget(period_);
    choices->addSpacing(12);
    choices->addWidget(windowLabel);
    choices->addWidget(denialWindow_);
    choices->addStretch(1);
    auto* range = new QHBoxLayout;
    range->addWidget(fromLabel);
    range->addWidget(from_, 1);
    range->addSpacing(12);
    range->addWidget(toLabel);
    range->addWidget(to_, 1);
    layout->addLayout(choices);
    layout->addLayout(range);

    const QSettings settings(settingsFilePath_, QSettings::IniFormat);
    const zkv::StatisticsOptions defaults;
    enabled_->setChecked(settings.value(enabledKey, enabledForNewUser).toBool());
    const QString period = settings.value(periodKey).toString();
    const int index = period_->findText(period);
    // A stored period the list does not hold, or none at all, falls back to the default, used as
    // an index; that picks the right item only while the enum's order matches `periods`.
    period_->setCurrentIndex(index >= 0 ? index : int(defaults.period));
    bool read = false;
    // A value that does not read as unsigned, or one above maxDenialWindow, gives way to the
    // default window.
    const uint window = settings.value(denialWindowKey).toUInt(&read);
    denialWindow_->setValue(read && window <= zkv::StatisticsOptions::maxDenialWindow
                                ? int(window)
                                : int(defaults.denialWindow));
    from_->setText(settings.value(fromKey).toString());
    to_->setText(settings.value(toKey).toString());
    // Needed by hand here, because the toggled connection below does not exist yet.
    enableDetails();

    connect(enabled_, &QCheckBox::toggled, this, [this](bool checked) {
        enableDetails();
        save();
        emit chosenChanged(checked);
    });
    connect(period_, &QComboBox::currentIndexChanged, this, &StatisticsChoice::save);
    connect(denialWindow_, &QSpinBox::valueChanged, this, &StatisticsChoice::save);
    connect(from_, &QLineEdit::textChanged, this, &StatisticsChoice::save);
    connect(to_, &QLineEdit::textChanged, this, &StatisticsChoice::save);
}

QList<QWidget*> StatisticsChoice::fields() const {
    return {enabled_, period_, denialWindow_, from_, to_};
}

bool StatisticsChoice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == denialWindow_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Commits text still being typed, so whoever handles submitted() reads the typed
            // number through options(); the change also reaches save().
            denialWindow_->interpretText();
            emit submitted();
            // Consumed, so the spin box does not handle the key a second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

zkv::StatisticsOptions StatisticsChoice::options() const {
    zkv::StatisticsOptions options;
    options.enabled = enabled_->isChecked();
    // The index is never -1 here: the list is filled and an item chosen in the constructor.
    options.period = periods[std::size_t(period_->currentIndex())].period;
    options.denialWindow = std::uint32_t(denialWindow_->value());
    // With the box unchecked, both bounds stay empty whatever the fields hold.
    if (options.enabled) {
        options.from = rangeBound(*from_, true);
        options.to = rangeBound(*to_, false);
    }
    return options;
}

QString StatisticsChoice::rangeError() const {
    if (!enabled_->isChecked()) {
        return {};
    }
    const QString form = tr("a date mm/dd/yyyy or \"mm/dd/yyyy hh:mm:ss\"");
    for (const auto& [field, name, from] :
         {std::tuple(from_, tr("From"), true), std::tuple(to_, tr("To"), false)}) {
        // An empty field is allowed and means the whole log on that side; only text that
        // rangeBound cannot read is an error, reported with the field's untrimmed text.
        if (!field->text().trimmed().isEmpty() && !rangeBound(*field, from)) {
            return tr("%1 must be %2, not \"%3\"").arg(name, form, field->text());
        }
    }
    const zkv::StatisticsOptions chosen = options();
    // Equal bounds are refused too: From and To both at the same second give this message.
    if (chosen.from && chosen.to && *chosen.from >= *chosen.to) {
        return tr("To must end after From begins");
    }
    return {};
}

// Only the row's own keys are written; the paths keep what the choosers stored.
void StatisticsChoice::save() {
    QSettings settings(settingsFilePath_, QSettings::IniFormat);
    settings.setValue(enabledKey, enabled_->isChecked());
    settings.setValue(periodKey, period_->currentText());
    settings.setValue(denialWindowKey, denialWindow_->value());
    // Kept only while there is a range, so a settings file without one stays as it was.
    for (const auto& [key, field] : {std::pair(fromKey, from_), std::pair(toKey, to_)}) {
        // An empty field removes its key instead of storing an empty value.
        if (field->text().isEmpty()) {
            settings.remove(key);
        } else {
            settings.setValue(key, field->text());
        }
    }
}

void StatisticsChoice::enableDetails() {
    // Every detail follows the box, so an unchecked row leaves only the box usable.
    period_->setEnabled(enabled_->isChecked());
    denialWindow_->setEnabled(enabled_->isChecked());
    from_->setEnabled(enabled_->isChecked());
    to_->setEnabled(enabled_->isChecked());
}
