/*
 * Shows a finished job's per-product figures in a sortable table and charts the selected product's
 * licenses in use over time, with buttons that open the output folder and the HTML report.
 * showResults takes the JobResults and fills one row per product, tagging each product cell with
 * its index in results_.products so that showChart can find the product after sorting moves the
 * rows. Each selection change rebuilds the chart from that product's reduced level buckets, or
 * shows a label saying why nothing is drawn. When a path cannot be opened, open emits message with
 * the text instead of showing it here.
 */
#include "ResultsView.h"

#include "EventTime.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// The order must match both the header labels and the cells array in showResults; Columns is the
// count, seven.
enum Column { Product, Owned, Peak, Average, Utilisation, Capacity, TrueDenials, Columns };

// The log's bytes are read as UTF-8, and the explicit size means the text does not end at an
// embedded nul byte.
QString fromLog(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Where the product's row came from, on its first cell, as sorting moves rows.
constexpr int productRole = Qt::UserRole;
// The numeric key FigureItem compares; only the figure cells set it, so product names sort by
// text.
constexpr int sortRole = Qt::UserRole + 1;

// A figure as a number to sort by: HH:MM:SS as seconds; a blank one first.
double sortKey(const std::string& text) {
    // Example: "01:30:15" splits into 1, 30 and 15 and gives (1*60+30)*60+15 = 5415, while "42"
    // gives 42. A part that does not read as a number gives -1, the same as a blank, so such cells
    // come first in ascending order.
    if (text.empty()) {
        return -1;
    }
    double value = 0;
    bool read = false;
    for (const QString& part : QString::fromLatin1(text.c_str()).split(u':')) {
        value = value * 60 + part.toDouble(&read);
        if (!read) {
            return -1;
        }
    }
    return value;
}

// Sorts by the figure's number rather than its text, so that 9 comes before 10.
class FigureItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // When either cell has no sort key, as with product names, the default text comparison is
    // used.
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(sortRole);
        const QVariant theirs = other.data(sortRole);
        if (mine.isValid() && theirs.isValid()) {
            return mine.toDouble() < theirs.toDouble();
        }
        return QTableWidgetItem::operator<(other);
    }
};

// The log's clock as the axis shows it: the axis draws local time, the log's
// times carry no zone, so each is placed where local time reads the same.
qreal axisTime(std::int64_t time) {
    // The log's time of the Unix epoch gives the offset to Unix seconds, and it is worked out
    // once. The shifted seconds are read as UTC and their date and time rebuilt as local time, so
    // an event at 14:00 in the log is drawn at 14:00 on the axis in any zone.
    static const std::int64_t unixEpoch = zkv::eventTime("01/01/1970", "00:00:00");
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(time - unixEpoch, Qt::UTC);
    return qreal(QDateTime(utc.date(), utc.time()).toMSecsSinceEpoch());
}

// A reduced series as steps: each bucket a vertical stroke from its lowest to
// its highest level, then its last level to the bucket's end, so the chart's
// highest point is the peak.
QLineSeries* stepSeries(const std::vector<zkv::LevelBucket>& buckets, const QString& name) {
    // Each bucket adds four points. Example: a bucket from 10:00 to 10:05 with low 2, high 5 and
    // last 3 gives (10:00,2), (10:00,5), (10:00,3), (10:05,3), and the line then runs to the next
    // bucket's first point.
    auto* series = new QLineSeries;
    series->setName(name);
    QList<QPointF> points;
    points.reserve(qsizetype(buckets.size() * 4));
    for (const zkv::LevelBucket& bucket : buckets) {
        const qreal start = axisTime(bucket.start);
        const qreal end = axisTime(bucket.end);
        points.append({start, double(bucket.low)});
        points.append({start, double(bucket.high)});
        points.append({start, double(bucket.last)});
        points.append({end, double(bucket.last)});
    }
    series->replace(points);
    return series;
}

} // namespace

ResultsView::ResultsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resultsView"));
    table_ = new QTableWidget(0, Columns, this);
    table_->setObjectName(QStringLiteral("resultsTable"));
    table_->setHorizontalHeaderLabels({tr("Product"), tr("Owned"), tr("Peak in use"),
                                       tr("Average in use"), tr("Utilisation (%)"),
                                       tr("Time at capacity"), tr("True denials")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column is sized to its contents except Product, which takes the spare width.
    table_->horizontalHeader()->setSectionResizeMode(Product, QHeaderView::Stretch);
    // Tab leaves the table for the buttons below; the arrows move in it.
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setSortIndicatorShown(true);
    // Every selection change redraws the chart, including the one made by selectRow in
    // showResults.
    connect(table_, &QTableWidget::itemSelectionChanged, this, &ResultsView::showChart);

    chart_ = new QChartView(this);
    chart_->setObjectName(QStringLiteral("resultsChart"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumHeight(220);
    noChart_ = new QLabel(this);
    noChart_->setObjectName(QStringLiteral("noChart"));
    noChart_->setAlignment(Qt::AlignCenter);
    noChart_->hide();

    folderButton_ = new QPushButton(tr("Op&en Folder"), this);
    folderButton_->setObjectName(QStringLiteral("openFolderButton"));
    htmlButton_ = new QPushButton(tr("Open HTML &Report"), this);
    htmlButton_->setObjectName(QStringLiteral("openHtmlButton"));
    connect(folderButton_, &QPushButton::clicked, this, &ResultsView::openFolder);
    connect(htmlButton_, &QPushButton::clicked, this, &ResultsView::openHtmlReport);

    // Alt+U reaches the table, whose arrow keys pick the product; Alt+R is
    // the page's, Alt+M From's, Alt+H the Help menu's.
    auto* label = new QLabel(tr("Res&ults"), this);
    label->setBuddy(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(folderButton_);
    buttons->addWidget(htmlButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(table_, 1);
    layout->addWidget(chart_, 3);
    // The chart and the label have the same stretch and only one is shown at a time, so switching
    // between them keeps the layout's proportions.
    layout->addWidget(noChart_, 3);
    layout->addLayout(buttons);
}

void ResultsView::showResults(JobResults results, const QString& folder) {
    results_ = std::move(results);
    folder_ = folder;
    // With sorting on, an inserted item could move its row, and the product's later cells would
    // land beside another product's.
    table_->setSortingEnabled(false); // rows stay where they are put while filling
    table_->clearContents();
    table_->setRowCount(int(results_.products.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const ProductResult& product = results_.products[std::size_t(row)];
        const zkv::GlanceRow& figures = product.figures;
        const std::string* cells[Columns] = {
            &product.name,        &figures.owned,    &figures.peak,       &figures.average,
            &figures.utilisation, &figures.capacity, &figures.trueDenials};
        for (int column = 0; column < Columns; ++column) {
            auto* item = new FigureItem(fromLog(*cells[column]));
            if (column == Product) {
                // The product cell keeps the product's index in results_.products; showChart reads
                // it back after sorting has reordered the rows.
                item->setData(productRole, row);
            } else {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                item->setData(sortRole, sortKey(*cells[column]));
            }
            const bool alert = (column == Capacity && figures.atCapacity) ||
                               (column == TrueDenials && figures.turnedAway);
            if (alert) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            table_->setItem(row, column, item);
        }
    }
    // ISV logs declare no owned counts.
    for (const int column : {Owned, Utilisation, Capacity}) {
        // Hidden unless the results come from a report log.
        table_->setColumnHidden(column, !results_.reportLog);
    }
    // Room for ten products; more scroll.
    const int shown = std::clamp(table_->rowCount(), 1, 10);
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             shown * table_->verticalHeader()->defaultSectionSize() +
                             2 * table_->frameWidth() +
                             style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The button works only when the results name an HTML report.
    htmlButton_->setEnabled(!results_.htmlReport.empty());
    // A new job's rows come in the reports' order until a header is clicked.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    if (table_->rowCount() > 0) {
        // Selecting the first row calls showChart through the selection signal. The explicit call
        // below covers an empty table, where no selection changes.
        table_->selectRow(0);
    }
    showChart();
    QWidget::show();
}

void ResultsView::showChart() {
    const QList<QTableWidgetSelectionRange> selected = table_->selectedRanges();
    const QTableWidgetItem* first =
        selected.isEmpty() ? nullptr : table_->item(selected.first().topRow(), Product);
    // The product is found through the index stored on the row's product cell, not the visible row
    // number, which sorting changes.
    const int row = first == nullptr ? -1 : first->data(productRole).toInt();
    const ProductResult* product = row >= 0 && std::size_t(row) < results_.products.size()
                                       ? &results_.products[std::size_t(row)]
                                       : nullptr;
    // Three cases fall here: nothing is selected; the product was not charted although the log has
    // dated events; or the log has no dated events at all.
    if (product == nullptr || !product->charted) {
        noChart_->setText(product == nullptr ? tr("No product to draw.")
                          : results_.hasDatedEvents
                              ? tr("No chart for %1: the HTML report charts the products with the "
                                   "most license-hours only.")
                                    .arg(fromLog(product->name))
                              : tr("No dated events: nothing to draw."));
        chart_->hide();
        noChart_->show();
        return;
    }
    // Times of day for spans up to three days, dates beyond.
    const std::int64_t span = results_.lastTime - results_.firstTime;
    // Example: a 10-day span (864000 s) shows dates with 10 + 2 = 12 ticks, capped at 8; a 2-day
    // span shows times of day with 7 ticks.
    const bool inDays = span > 3 * 86400;

    auto* chart = new QChart;
    chart->setTitle(tr("Licenses in use of %1").arg(fromLog(product->name)));
    QLineSeries* levels = stepSeries(product->levels, tr("In use"));
    chart->addSeries(levels);
    QLineSeries* owned = nullptr;
    if (results_.reportLog) {
        owned = stepSeries(product->owned, tr("Owned"));
        chart->addSeries(owned);
    }
    chart->legend()->setVisible(true);
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* x = new QDateTimeAxis;
    x->setFormat(inDays ? QStringLiteral("MM/dd/yyyy") : QStringLiteral("MM/dd hh:mm"));
    x->setTickCount(inDays ? int(std::min<std::int64_t>(span / 86400 + 2, 8)) : 7);
    // The end is at least firstTime + 1, so the range is not empty when every event has the same
    // time.
    x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(axisTime(results_.firstTime))),
                QDateTime::fromMSecsSinceEpoch(
                    qint64(axisTime(std::max(results_.lastTime, results_.firstTime + 1)))));
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    // Starting at 1 gives an all-zero product an axis up to 2. Example: a high of 17 gives the
    // range 0 to 18 and a tick interval of ceil(18/6) = 3, so ticks fall at 0, 3, … 18.
    double top = 1;
    for (const auto* buckets : {&product->levels, &product->owned}) {
        for (const zkv::LevelBucket& bucket : *buckets) {
            top = std::max(top, double(bucket.high));
        }
    }
    // Whole licenses on the axis, at most about six steps.
    y->setRange(0, top + 1);
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(std::max(1.0, std::ceil((top + 1) / 6)));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QLineSeries* series : {levels, owned}) {
        if (series != nullptr) {
            series->attachAxis(x);
            series->attachAxis(y);
        }
    }
    // QChartView::setChart releases ownership of the chart it replaces, so that chart is deleted
    // here once the new one is set.
    QChart* old = chart_->chart();
    chart_->setChart(chart);
    delete old;
    noChart_->hide();
    chart_->show();
}

void ResultsView::openFolder() {
    open(folder_, tr("the folder"));
}

void ResultsView::openHtmlReport() {
    open(QFile::decodeName(results_.htmlReport.c_str()), tr("the HTML report"));
}

// A URL made from the absolute local path keeps "#", "?" and "%" in names.
void ResultsView::open(const QString& path, const QString& what) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // On failure the text goes out through the message signal and gives the path with the
    // platform's separators, so the user can find it by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute))) {
        emit message(
            tr("Nothing could open %1; it is at %2").arg(what, QDir::toNativeSeparators(absolute)));
    }
}
