#include "ResultsView.h"

#include "EventTime.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QChart>
#include <QChartView>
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
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

enum Column { Product, Owned, Peak, Average, Utilisation, Capacity, TrueDenials, Columns };

QString fromLog(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A reduced series as steps: each bucket a vertical stroke from its lowest to
// its highest level, then its last level to the bucket's end, so the chart's
// highest point is the peak. `scale` turns seconds from `origin` into the axis.
QLineSeries* stepSeries(const std::vector<zkv::LevelBucket>& buckets, std::int64_t origin,
                        double scale, const QString& name) {
    auto* series = new QLineSeries;
    series->setName(name);
    QList<QPointF> points;
    points.reserve(qsizetype(buckets.size() * 4));
    for (const zkv::LevelBucket& bucket : buckets) {
        const double start = double(bucket.start - origin) / scale;
        const double end = double(bucket.end - origin) / scale;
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
    table_->horizontalHeader()->setSectionResizeMode(Product, QHeaderView::Stretch);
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
    htmlButton_ = new QPushButton(tr("Open HT&ML Report"), this);
    htmlButton_->setObjectName(QStringLiteral("openHtmlButton"));
    connect(folderButton_, &QPushButton::clicked, this, &ResultsView::openFolder);
    connect(htmlButton_, &QPushButton::clicked, this, &ResultsView::openHtmlReport);

    // Alt+R reaches the table, whose arrow keys pick the product.
    auto* label = new QLabel(tr("&Results"), this);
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
    layout->addWidget(noChart_, 3);
    layout->addLayout(buttons);
}

void ResultsView::showResults(JobResults results, const QString& folder) {
    results_ = std::move(results);
    folder_ = folder;
    table_->clearContents();
    table_->setRowCount(int(results_.products.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const ProductResult& product = results_.products[std::size_t(row)];
        const zkv::GlanceRow& figures = product.figures;
        const std::string* cells[Columns] = {
            &product.name,        &figures.owned,    &figures.peak,       &figures.average,
            &figures.utilisation, &figures.capacity, &figures.trueDenials};
        for (int column = 0; column < Columns; ++column) {
            auto* item = new QTableWidgetItem(fromLog(*cells[column]));
            if (column != Product) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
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
        table_->setColumnHidden(column, !results_.reportLog);
    }
    // Room for a few products; more scroll.
    const int shown = std::clamp(table_->rowCount(), 1, 5);
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             shown * table_->verticalHeader()->defaultSectionSize() +
                             2 * table_->frameWidth());
    htmlButton_->setEnabled(!results_.htmlReport.empty());
    if (table_->rowCount() > 0) {
        table_->selectRow(0);
    }
    showChart();
    QWidget::show();
}

void ResultsView::showChart() {
    const QList<QTableWidgetSelectionRange> selected = table_->selectedRanges();
    const int row = selected.isEmpty() ? -1 : selected.first().topRow();
    const ProductResult* product = row >= 0 && std::size_t(row) < results_.products.size()
                                       ? &results_.products[std::size_t(row)]
                                       : nullptr;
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
    // Hours for spans up to three days, days beyond.
    const std::int64_t span = results_.lastTime - results_.firstTime;
    const bool inDays = span > 3 * 86400;
    const double scale = inDays ? 86400.0 : 3600.0;
    std::string start;
    zkv::appendDateTimeOf(results_.firstTime, start);

    auto* chart = new QChart;
    chart->setTitle(tr("Licenses in use of %1").arg(fromLog(product->name)));
    QLineSeries* levels = stepSeries(product->levels, results_.firstTime, scale, tr("In use"));
    chart->addSeries(levels);
    QLineSeries* owned = nullptr;
    if (results_.reportLog) {
        owned = stepSeries(product->owned, results_.firstTime, scale, tr("Owned"));
        chart->addSeries(owned);
    }
    auto* x = new QValueAxis;
    x->setTitleText((inDays ? tr("Days since %1") : tr("Hours since %1"))
                        .arg(QString::fromLatin1(start.c_str())));
    x->setRange(0, std::max(double(span) / scale, 1.0 / scale));
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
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
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(absolute))) {
        emit message(
            tr("Nothing could open %1; it is at %2").arg(what, QDir::toNativeSeparators(absolute)));
    }
}
