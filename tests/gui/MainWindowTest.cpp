// The window driven offscreen: its form, every road of the generate command,
// and the choosers with the paths they remember. Modals are answered by the
// test; the folder opener is intercepted; HOME and the XDG folders point into
// a temporary directory, so no real settings are read or written.
#include "MainWindow.h"

#include "HelpMenu.h"
#include "LogAnalyzer.h"
#include "ModalAnswers.h"
#include "RangeDate.h"
#include "ReportSet.h"
#include "Summary.h"
#include "TemporaryHome.h"
#include "UrlRecorder.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTranslator>
#include <QUrl>

namespace {

// Folder of the example logs, fixed at build time by ZKV_EXAMPLES_DIR; report.log and isv.log are
// read from here as inputs, and the tests copy them elsewhere before giving them odd names.
const QString examplesDir = QString::fromUtf8(ZKV_EXAMPLES_DIR);
// Path of the README in the sources, fixed at build time; the README tests expect the help menu to
// fall back to this file when no installed copy is found beside the program.
const QString sourceReadme = QString::fromUtf8(ZKV_SOURCE_README);

// Gives an empty array when the file cannot be opened, so a missing file and an empty one compare
// alike; where that matters the callers check QFile::exists first.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opens and every byte lands; WriteOnly truncates, so this also replaces
// existing reports with the "old" marker bytes.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same file the window writes: form() expects the window's debug message to name exactly this
// path, directly inside XDG_DATA_HOME and not in a subfolder of it.
QString settingsPath() {
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ZKVLogReader.ini");
}

// Writes the two path keys as a chooser would, so a window can be built with remembered paths
// without going through the dialogs; the QSettings destructor syncs, so the file is on disk when
// this returns.
void storeSettings(const QString& inputFile, const QString& outputDir) {
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("LastInputFilePath"), inputFile);
    settings.setValue(QStringLiteral("LastOutputDir"), outputDir);
}

// Opens the file afresh on each call, so it sees what the window has synced so far; a missing key
// reads as an empty string, which the tests use to check that nothing was written.
QString storedValue(const char* key) {
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    return settings.value(QString::fromLatin1(key)).toString();
}

// Finds a child by object name; gives null when no child has that name or it is of another type,
// so the helpers below that dereference it need the name to exist.
template <typename T> T* part(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
}

// Clicks as the user would, so the button's clicked signal runs the window's slot synchronously.
void click(const QWidget& window, const char* button) {
    part<QPushButton>(window, button)->click();
}

// setText emits the field's change signals, so any handler the window ties to them runs as if the
// text were typed.
void setField(const QWidget& window, const char* field, const QString& text) {
    part<QLineEdit>(window, field)->setText(text);
}

QString fieldText(const QWidget& window, const char* field) {
    return part<QLineEdit>(window, field)->text();
}

// Checks the boxes of the groups named in `chosen` (as --reports names
// them, comma-separated), and unchecks the others.
void chooseGroups(const QWidget& window, const QString& chosen) {
    // An empty choice splits into one empty name, which matches no group, so every box is
    // unchecked; the "no group chosen" row of reportChoiceErrors relies on this.
    const QStringList groups = chosen.split(u',');
    // Each pair is a box's object name and the group name that checks it, e.g. "classic,html"
    // checks classicCheckBox and htmlCheckBox and unchecks statisticsReportsCheckBox.
    for (const auto& [box, group] : {std::pair("classicCheckBox", "classic"),
                                     std::pair("statisticsReportsCheckBox", "statistics"),
                                     std::pair("htmlCheckBox", "html")}) {
        part<QCheckBox>(window, box)->setChecked(groups.contains(QString::fromLatin1(group)));
    }
}

// Names every translation by its context, so that the lookups can be seen.
class ContextTranslator : public QTranslator {
public:
    // Answers every lookup with "context|source", ignoring the disambiguation and the plural
    // count, so a compared string shows which context the window's call used, e.g.
    // "MainWindow|Open ZKV report or ISV log file".
    QString translate(const char* context, const char* sourceText, const char*,
                      int) const override {
        return QString::fromLatin1(context) + u'|' + QString::fromUtf8(sourceText);
    }
    // Overridden because this translator loads no file, and the base class would otherwise report
    // it as empty.
    bool isEmpty() const override { return false; }
};

} // namespace

// QTest runs the private slots in the order they are declared, which
// firstRunStartsChoosersAtDefaultPlace depends on; init and cleanup wrap each test function, and
// for data-driven ones each row.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Gives every run a fresh temporary folder with an empty "out", no settings file and a clean
    // URL recorder.
    void init();
    // Undoes init: removes the URL handler and the temporary folder.
    void cleanup();

    // Runs first: Qt's file dialog remembers the last folder it showed for
    // the rest of the process, so its default place is only seen here.
    void firstRunStartsChoosersAtDefaultPlace();

    void form();
    void formWidgets_data();
    void formWidgets();
    void formSpacers_data();
    void formSpacers();
    void translationContexts();

    void generateErrors_data();
    void generateErrors();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void openedFolderUrl_data();
    void openedFolderUrl();

    void typedOutputLeavesStoredDirectory();
    void cancelledChooserKeepsField_data();
    void cancelledChooserKeepsField();
    void newWindowStartsEmptyButChoosersRemember();
    void nonAsciiPathsEndToEnd();
    void typedOddPaths_data();
    void typedOddPaths();

    void helpMenu();
    void aboutBox();
    void readmeItemOpensSourceReadme();
    void openReadme_data();
    void openReadme();
    void readmeThatCannotBeOpened();

    void statisticsChoiceRemembered();
    void statisticsRange();
    void statisticsRangeErrors_data();
    void statisticsRangeErrors();
    void uncheckedWritesTheClassicReports();
    void resultsShowTheStatistics();
    void noLicenseEventsWarningBox();
    void warningInTheStatusBar();
    void safeCsvChoiceRememberedAndPassed();
    void reportChoiceWritesAndAsks_data();
    void reportChoiceWritesAndAsks();
    void reportChoiceRemembered();
    void reportChoiceErrors_data();
    void reportChoiceErrors();

    void logChoosersShowRotatedLogs();
    void fieldsFitTheirText();
    void keyboardOnlyRun();
    void chartAxisInDates();
    void anErrorLeavesNoGap();

private:
    // Only valid between init and cleanup; an empty name gives the folder itself, anything else a
    // path inside it, e.g. tmp("out") is "<work>/out".
    QString tmp(const QString& name = QString()) const {
        return name.isEmpty() ? work->path() : work->filePath(name);
    }
    // Data functions cannot name the folder a row will get, so their rows carry {tmp} and
    // {examples}, replaced here when the row runs; e.g. "{tmp}/missing" becomes "<work>/missing".
    QString expand(QString text) const {
        return text.replace(QStringLiteral("{tmp}"), tmp())
            .replace(QStringLiteral("{examples}"), examplesDir);
    }

    // Replaced in each init; resetting it in cleanup deletes the folder with everything the row
    // wrote into it.
    std::unique_ptr<QTemporaryDir> work;
    // Takes the place of the desktop for file URLs: each open request is appended to urls instead
    // of launching a program, so a test can check which folder or page would have opened.
    UrlRecorder opener;
};

// The settings file lies outside the temporary folder, so it is removed explicitly; without that,
// a choice stored by one row would shape the window of the next.
void MainWindowTest::init() {
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // "out" is the default output folder; several rows expect it to exist and be empty before the
    // press.
    QVERIFY(QDir(tmp()).mkdir(QStringLiteral("out")));
    QFile::remove(settingsPath());
    opener.urls.clear();
    // Routes every file URL that QDesktopServices opens to opener's "open" slot.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
}

void MainWindowTest::cleanup() {
    // Removed before the folder goes, so no later request reaches the recorder by accident.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    work.reset();
}

// Both choosers are checked here, with no settings stored, so each opens at the current folder
// that main made empty; the directory chooser is cancelled and the file chooser given report.log.
void MainWindowTest::firstRunStartsChoosersAtDefaultPlace() {
    QVERIFY(!QFile::exists(settingsPath()));
    MainWindow window;
    const QString report = examplesDir + QStringLiteral("/report.log");

    // The answers are taken in order: the first modal to appear gets cancel, the second gets the
    // chosen file.
    const auto seen = answerModals(window,
                                   [&] {
                                       click(window, "saveButton");
                                       click(window, "openButton");
                                   },
                                   {cancel(), chooseFile(report)});

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].title, QStringLiteral("Set the directory to save the results"));
    QCOMPARE(seen[0].fileMode, QFileDialog::Directory);
    QVERIFY(seen[0].options.testFlag(QFileDialog::ShowDirsOnly));
    QVERIFY(seen[0].options.testFlag(QFileDialog::DontResolveSymlinks));
    // With nothing remembered, the directory chooser starts in the process's current folder, which
    // main set to home's "cwd".
    QCOMPARE(seen[0].directory, QDir::currentPath());
    QCOMPARE(seen[1].title, QStringLiteral("Open ZKV report or ISV log file"));
    QCOMPARE(seen[1].fileMode, QFileDialog::ExistingFile);
    // "*" lists names without a dot too: a debug log without extension.
    QCOMPARE(seen[1].nameFilters, QStringList({QStringLiteral("Logs (*.log *.log.* *.txt *.gz)"),
                                               QStringLiteral("All Files (*)")}));
    QCOMPARE(seen[1].selectedNameFilter, QStringLiteral("Logs (*.log *.log.* *.txt *.gz)"));
    QCOMPARE(seen[1].directory, QDir::currentPath());
    // Both choosers are parented to the window, unlike the error boxes further down, which have no
    // parent.
    for (const ModalSeen& chooser : seen) {
        QVERIFY(chooser.hasParent);
    }

    // The chosen file fills the input field, while the cancelled directory chooser leaves the
    // output field empty.
    QCOMPARE(fieldText(window, "inputTextField"), report);
    QCOMPARE(fieldText(window, "outputTextField"), QString());
    // Choosing the file stores both path keys, the output one empty since nothing was chosen
    // there; the raw lines are checked so the INI layout and the file name's encoding show too.
    const QList<QByteArray> lines = readAll(settingsPath()).split('\n');
    QVERIFY2(lines.contains("[General]"), readAll(settingsPath()).constData());
    QVERIFY(lines.contains("LastInputFilePath=" + QFile::encodeName(report)));
    QVERIFY(lines.contains("LastOutputDir="));
}

void MainWindowTest::form() {
    // The settings file sits in the per-user data folder itself, not below it.
    const QByteArray message = "Settings filepath:  \"" + QFile::encodeName(settingsPath()) + '"';
    QTest::ignoreMessage(QtDebugMsg, message.constData());
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("ZKV Log Reader 1.1.0"));
    QCOMPARE(window.objectName(), QStringLiteral("ZKVLogReader"));
    // The form's default size; resultsShowTheStatistics expects the window to grow past this
    // height once results are shown.
    QCOMPARE(window.size(), QSize(600, 143));
    // The menu bar carries exactly one top-level entry, the Help menu examined in helpMenu().
    QCOMPARE(window.findChild<QMenuBar*>()->actions().size(), 1); // Help alone: helpMenu()
    QVERIFY(window.findChild<QToolBar*>() == nullptr);
    QVERIFY(window.findChild<QStatusBar*>() == nullptr);
    QCOMPARE(window.centralWidget()->objectName(), QStringLiteral("centralwidget"));
    QCOMPARE(window.centralWidget()->layout()->objectName(), QStringLiteral("gridLayout_2"));
    QVERIFY(qobject_cast<QGridLayout*>(window.centralWidget()->layout()) != nullptr);

    // The focus chain, reduced to the widgets that Tab stops at: every field,
    // top to bottom, Generate last.
    QStringList expected;
    // Every control of the form, including the statistics and report-group ones that formWidgets
    // does not list.
    for (const char* name :
         {"inputTextField", "openButton", "addButton", "outputTextField", "saveButton",
          "statisticsCheckBox", "periodComboBox", "denialWindowSpinBox", "fromTextField",
          "toTextField", "reportNameTextField", "classicCheckBox", "statisticsReportsCheckBox",
          "htmlCheckBox", "safeCsvCheckBox", "generateButton"}) {
        expected.append(QString::fromLatin1(name));
    }
    QStringList order;
    QWidget* start = part<QLineEdit>(window, "inputTextField");
    QWidget* widget = start;
    // Walks the focus chain from the input field, keeping only widgets that accept Tab; the loop
    // stops back at the start or once order exceeds expected by one, so a chain that never returns
    // still ends and fails the compare.
    do {
        if (widget->focusPolicy() & Qt::TabFocus) {
            order.append(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != start && order.size() <= expected.size());
    QCOMPARE(order.join(u' '), expected.join(u' '));
}

void MainWindowTest::formWidgets_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("columnSpan");
    QTest::addColumn<QString>("buddy");

    // One row per widget: expected class, text, grid cell, column span and the buddy a label hands
    // its mnemonic's focus to.
    const auto row = [](const char* name, const char* className, const char* text, int r, int c,
                        int span, const char* buddy) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(text) << r << c << span
                            << QString::fromLatin1(buddy);
    };
    // The "&L" mnemonic of this label moves focus to its buddy field; the field spans both left
    // columns so the browse button sits in column 2.
    row("inputLabel", "QLabel", "ZKV &Log File", 0, 0, 2, "inputTextField");
    row("inputTextField", "QLineEdit", "", 1, 0, 2, "");
    row("openButton", "QPushButton", "Browse &File...", 1, 2, 1, "");
    row("outputLabel", "QLabel", "Report &Output Directory", 2, 0, 2, "outputTextField");
    row("outputTextField", "QLineEdit", "", 3, 0, 2, "");
    row("saveButton", "QPushButton", "Select &Directory...", 3, 2, 1, "");
    // Generate takes one column, leaving column 1 of row 4 to the horizontal spacer checked in
    // formSpacers.
    row("generateButton", "QPushButton", "&Generate", 4, 0, 1, "");
}

void MainWindowTest::formWidgets() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, columnSpan);
    QFETCH(QString, buddy);

    MainWindow window;
    // findChild with the row's name; a null result fails right away instead of crashing the
    // lookups below.
    auto* widget = window.findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // Reads "text" as a property so one line serves labels, buttons and fields; an empty line edit
    // gives an empty string.
    QCOMPARE(widget->property("text").toString(), text);

    auto* grid = qobject_cast<QGridLayout*>(window.centralWidget()->layout());
    // indexOf is -1 when the widget is not an item of the central grid, as when it sits in a
    // nested layout.
    const int index = grid->indexOf(widget);
    QVERIFY(index >= 0);
    // Starting from -1 means any value getPosition leaves unset fails the compares.
    int r = -1, c = -1, rowSpan = -1, colSpan = -1;
    grid->getItemPosition(index, &r, &c, &rowSpan, &colSpan);
    QCOMPARE(r, row);
    QCOMPARE(c, column);
    QCOMPARE(rowSpan, 1);
    QCOMPARE(colSpan, columnSpan);

    // Only labels carry a buddy, so the mnemonic in their text has a target.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY(label->buddy() != nullptr);
        QCOMPARE(label->buddy()->objectName(), buddy);
    }
    // The path fields add nothing of their own: no validator, completer or placeholder, so what
    // the user types reaches Generate as it stands, spaces included.
    if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        QVERIFY(field->validator() == nullptr);
        QVERIFY(field->completer() == nullptr);
        QCOMPARE(field->placeholderText(), QString());
    }
}

void MainWindowTest::formSpacers_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QSize>("sizeHint");
    QTest::addColumn<Qt::Orientations>("expanding");

    // The horizontal spacer sits beside Generate in row 4, the vertical one below the form in row
    // 5; the sizes are those Qt Designer gives its spacers.
    QTest::newRow("horizontal") << 4 << 1 << QSize(40, 20) << Qt::Orientations(Qt::Horizontal);
    QTest::newRow("vertical") << 5 << 0 << QSize(20, 40) << Qt::Orientations(Qt::Vertical);
}

void MainWindowTest::formSpacers() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QSize, sizeHint);
    QFETCH(Qt::Orientations, expanding);

    MainWindow window;
    auto* grid = qobject_cast<QGridLayout*>(window.centralWidget()->layout());
    // Null when the cell is empty; spacerItem() is null when the item is a widget rather than a
    // spacer.
    QLayoutItem* item = grid->itemAtPosition(row, column);
    QVERIFY(item != nullptr);
    QSpacerItem* spacer = item->spacerItem();
    QVERIFY(spacer != nullptr);
    QCOMPARE(spacer->sizeHint(), sizeHint);
    QCOMPARE(spacer->expandingDirections(), expanding);
    const QSizePolicy policy = spacer->sizePolicy();
    // Exactly Horizontal marks the first row; the second expands vertically, so the two policies
    // swap.
    const bool horizontal = expanding == Qt::Horizontal;
    QCOMPARE(policy.horizontalPolicy(), horizontal ? QSizePolicy::Expanding : QSizePolicy::Minimum);
    QCOMPARE(policy.verticalPolicy(), horizontal ? QSizePolicy::Minimum : QSizePolicy::Expanding);
}

void MainWindowTest::translationContexts() {
    // Installed before the window is built so that its construction already goes through this
    // translator.
    ContextTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The guard removes the translator when the function returns, even when a failed QCOMPARE
    // returns early, so later tests see untranslated text again.
    const auto removeTranslator =
        qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    MainWindow window;
    // The form's texts are looked up in the "ZKVLogReader" context, the window's object name, as
    // Qt Designer's generated code does.
    QCOMPARE(part<QLabel>(window, "inputLabel")->text(),
             QStringLiteral("ZKVLogReader|ZKV &Log File"));
    QCOMPARE(part<QPushButton>(window, "generateButton")->text(),
             QStringLiteral("ZKVLogReader|&Generate"));
    // The title is not passed through a translator: it stays the same with this one installed.
    QCOMPARE(window.windowTitle(), QStringLiteral("ZKV Log Reader 1.1.0"));

    const auto seen = answerModals(window,
                                   [&] {
                                       click(window, "openButton");
                                       click(window, "saveButton");
                                   },
                                   {cancel(), cancel()});
    QCOMPARE(seen.size(), 2);
    // The choosers' titles come from the "MainWindow" context, unlike the form's; the open chooser
    // appears first because its button was clicked first.
    QCOMPARE(seen[0].title, QStringLiteral("MainWindow|Open ZKV report or ISV log file"));
    QCOMPARE(seen[1].title, QStringLiteral("MainWindow|Set the directory to save the results"));
}

void MainWindowTest::generateErrors_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("log"); // written to `input` when not null
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("blockedReport"); // a folder where a report goes
    QTest::addColumn<QString>("error");

    // Kept as placeholders; expand replaces them when the row runs.
    const QString report = QStringLiteral("{examples}/report.log");
    const QString out = QStringLiteral("{tmp}/out");
    const auto row = [](const char* name, const QString& input, const QByteArray& log,
                        const QString& output, const char* blocked, const QString& error) {
        QTest::newRow(name) << input << log << output << QString::fromUtf8(blocked) << error;
    };
    // Also chosen when both fields are empty, as the next row shows: the output folder is checked
    // before the input file.
    row("empty output field", report, {}, {}, "", QStringLiteral("No directory selected"));
    row("both fields empty", {}, {}, {}, "", QStringLiteral("No directory selected"));
    // A folder that does not exist is reported with the path as typed, {tmp} standing for the
    // row's temporary folder.
    row("missing output folder", report, {}, QStringLiteral("{tmp}/missing"), "",
        QStringLiteral("Unable to open directory: {tmp}/missing"));
    // An existing file given as output fails as a folder would.
    row("output names a file", report, {}, report, "",
        QStringLiteral("Unable to open directory: {examples}/report.log"));
    // The trailing space stays part of the path, so the folder is not found and the message shows
    // the space.
    row("trailing space in output kept", report, {}, out + u' ', "",
        QStringLiteral("Unable to open directory: {tmp}/out "));
    // Non-ASCII output text appears in the box exactly as typed.
    row("non-ASCII output shown as typed", report, {}, QStringLiteral("{tmp}/fehlt é€"), "",
        QStringLiteral("Unable to open directory: {tmp}/fehlt é€"));
    row("empty input field", {}, {}, out, "", QStringLiteral("No file selected"));
    row("missing input file", QStringLiteral("{tmp}/none.log"), {}, out, "",
        QStringLiteral("Unable to open file: {tmp}/none.log"));
    // A folder given as input fails as a missing file would.
    row("input is a folder", out, {}, out, "", QStringLiteral("Unable to open file: {tmp}/out"));
    // The leading space is kept, which is why the message has two spaces after the colon.
    row("leading space in input kept", u' ' + report, {}, out, "",
        QStringLiteral("Unable to open file:  {examples}/report.log"));
    // The bytes fit neither format, so the box names both supported kinds and points to the
    // README.
    row("unknown log format", QStringLiteral("{tmp}/plain.log"), "hello world\n", out, "",
        QStringLiteral("Log file format is invalid.  Only ZKV report and ISV logs are supported.  "
                       "Consult the README file for more information."));
    row("report log line without data", QStringLiteral("{tmp}/short.log"),
        "ZKV Report Log Format 3\nOUT cad_modeler\n", out, "",
        QStringLiteral("Missing data on line 2"));
    row("ISV line with a bad version", QStringLiteral("{tmp}/isv.log"),
        "12/30/2012 08:15:02 (cadvend) OUT: cad_modeler 2024.1 floating ann@ws-ann-01\n", out, "",
        QStringLiteral("Invalid product version formatting on line 1"));
    // blockedReport makes a folder named as the summary report, so the analysis succeeds but
    // writing that report fails.
    row("report cannot be written", report, {}, out, "report_Summary.txt",
        QStringLiteral("Unable to open file: {tmp}/out/report_Summary.txt"));
}

void MainWindowTest::generateErrors() {
    QFETCH(QString, input);
    QFETCH(QByteArray, log);
    QFETCH(QString, output);
    QFETCH(QString, blockedReport);
    QFETCH(QString, error);

    // Rows that pass {} give a null array and write nothing, so the input either exists already or
    // is meant to be missing; "hello world" and the others are written to the expanded input path.
    if (!log.isNull()) {
        QVERIFY(writeFile(expand(input), log));
    }
    // Made inside "out" before the window exists, so the output folder holds the folder where the
    // first report goes.
    if (!blockedReport.isEmpty()) {
        QVERIFY(QDir(tmp(QStringLiteral("out"))).mkdir(blockedReport));
    }
    MainWindow window;
    setField(window, "inputTextField", expand(input));
    setField(window, "outputTextField", expand(output));

    // The only modal expected is the error box; it is answered with OK.
    const auto seen = answerModals(window, [&] { click(window, "generateButton"); },
                                   {pressButton(QMessageBox::Ok)});

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen[0].title, QStringLiteral("Error"));
    QCOMPARE(seen[0].text, expand(error));
    QCOMPARE(seen[0].icon, QMessageBox::Critical);
    QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The error box has no parent, unlike the choosers and the About box.
    QVERIFY(!seen[0].hasParent);
    // The wait cursor was on the window while the box showed, so errors arise inside the busy
    // stretch, and the arrow is back once it closes.
    QCOMPARE(seen[0].windowCursor, Qt::WaitCursor);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    // A failed job opens no folder and stores no paths.
    QVERIFY(opener.urls.isEmpty());
    QVERIFY(!QFile::exists(settingsPath()));

    // The window takes the next command as if nothing had happened.
    const QString fresh = tmp(QStringLiteral("fresh"));
    QVERIFY(QDir().mkpath(fresh));
    setField(window, "inputTextField", examplesDir + QStringLiteral("/isv.log"));
    setField(window, "outputTextField", fresh);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    QVERIFY(QFile::exists(fresh + QStringLiteral("/isv_Summary.txt")));
    QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(fresh)}));
}

// None means no box is expected and none is answered; the declared metatype lets QTest carry the
// value in a data column.
enum class Answer { None, Yes, No, Escape };
Q_DECLARE_METATYPE(Answer)

void MainWindowTest::overwriteQuestion_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<QStringList>("existing"); // made with old bytes before the press
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("written");

    // The four files report.log yields with the window's default choices, in the order the loop
    // below checks them.
    const QStringList reportFiles = {
        QStringLiteral("report_Summary.txt"), QStringLiteral("report_UsageOverTime.csv"),
        QStringLiteral("report_UsageDuration.csv"), QStringLiteral("report_TotalDuration.csv")};
    // Includes an event data file, which is asked about yet, as the Yes row shows, never
    // rewritten.
    const QStringList someReports = {QStringLiteral("report_Summary.txt"),
                                     QStringLiteral("report_AllEventData.txt"),
                                     QStringLiteral("report_TotalDuration.csv")};

    // An empty folder: no question, every report written.
    QTest::newRow("nothing exists, nothing asked") << QStringLiteral("report.log") << QStringList()
                                                   << Answer::None << QStringList() << reportFiles;
    // No and Escape each keep every existing file with its old bytes and write nothing new.
    QTest::newRow("No keeps every file") << QStringLiteral("report.log") << someReports
                                         << Answer::No << someReports << QStringList();
    QTest::newRow("Escape keeps every file") << QStringLiteral("report.log") << someReports
                                             << Answer::Escape << someReports << QStringList();
    // After Yes the question's files are rewritten except the event data file, which keeps its old
    // bytes, while the reports not yet present are written too.
    QTest::newRow("Yes writes the reports, not the event data file")
        << QStringLiteral("report.log")
        << QStringList({QStringLiteral("report_AllEventData.txt"),
                        QStringLiteral("report_UsageOverTime.csv")})
        << Answer::Yes
        << QStringList({QStringLiteral("report_AllEventData.txt"),
                        QStringLiteral("report_UsageOverTime.csv")})
        << reportFiles;
    // The ISV example writes only Summary and UsageOverTime, so its existing duration files are
    // neither asked about nor touched, and no box appears.
    QTest::newRow("ISV log ignores duration files")
        << QStringLiteral("isv.log")
        << QStringList(
               {QStringLiteral("isv_UsageDuration.csv"), QStringLiteral("isv_TotalDuration.csv")})
        << Answer::None << QStringList()
        << QStringList(
               {QStringLiteral("isv_Summary.txt"), QStringLiteral("isv_UsageOverTime.csv")});
}

void MainWindowTest::overwriteQuestion() {
    QFETCH(QString, log);
    QFETCH(QStringList, existing);
    QFETCH(Answer, answer);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, written);

    // No report equals these bytes, so a file still holding them was not rewritten.
    const QByteArray old = "old\r\n";
    const QString out = tmp(QStringLiteral("out"));
    for (const QString& name : existing) {
        QVERIFY(writeFile(out + u'/' + name, old));
    }
    const QString input = examplesDir + u'/' + log;
    MainWindow window;
    setField(window, "inputTextField", input);
    setField(window, "outputTextField", out);

    // Answer::None adds no answer, matching the rows where no box is expected.
    std::vector<ModalAnswer> answers;
    if (answer == Answer::Yes) {
        answers.push_back(pressButton(QMessageBox::Yes));
    } else if (answer == Answer::No) {
        answers.push_back(pressButton(QMessageBox::No));
    } else if (answer == Answer::Escape) {
        answers.push_back(pressKey(Qt::Key_Escape));
    }
    const auto seen = answerModals(
        window, [&] { click(window, "generateButton"); }, answers);

    // An empty list means the press must show no modal at all.
    if (listed.isEmpty()) {
        QCOMPARE(seen.size(), 0);
    } else {
        // The question names full paths, one per line, in the order the list gives them, e.g.
        // "<work>/out/report_Summary.txt\n" for the first existing file.
        QString text = QStringLiteral("Do you wish to overwrite the following files?\n\n");
        for (const QString& name : listed) {
            text += out + u'/' + name + u'\n';
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("Overwrite?"));
        QCOMPARE(seen[0].text, text);
        QCOMPARE(seen[0].icon, QMessageBox::NoIcon);
        QCOMPARE(seen[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // No is the default button, so Enter on the question keeps the files.
        QCOMPARE(seen[0].defaultButton, QMessageBox::No);
        QVERIFY(!seen[0].hasParent);
        QCOMPARE(seen[0].windowCursor, Qt::WaitCursor);
    }
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);

    // Existing files outside `written` keep their old bytes whatever the answer.
    for (const QString& name : existing) {
        if (!written.contains(name)) {
            QCOMPARE(readAll(out + u'/' + name), old);
        }
    }
    // Removing the existing and the written names must leave nothing, so the job wrote no file it
    // was not expected to.
    QStringList present = QDir(out).entryList(QDir::Files, QDir::Name);
    for (const QString& name : existing) {
        present.removeOne(name);
    }
    for (const QString& name : written) {
        QVERIFY2(QFile::exists(out + u'/' + name), qPrintable(name));
        QVERIFY2(readAll(out + u'/' + name) != old, qPrintable(name));
        present.removeOne(name);
    }
    QCOMPARE(present, QStringList());
    // A job that wrote nothing opens no folder.
    if (written.isEmpty()) {
        QVERIFY(opener.urls.isEmpty());
        return;
    }
    QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(out)}));

    // The window handed the core the paths as typed: same summary bytes.
    const zkv::LogAnalyzer analyzer(QFile::encodeName(input).toStdString(),
                                    QFile::encodeName(out).toStdString());
    std::ostringstream summary;
    zkv::writeSummary(summary, analyzer.events(), analyzer.inputPaths());
    // written.first() is the summary in both rows that write.
    QCOMPARE(readAll(out + u'/' + written.first()), QByteArray::fromStdString(summary.str()));
}

void MainWindowTest::openedFolderUrl_data() {
    QTest::addColumn<QString>("typed");    // into the output field
    QTest::addColumn<QString>("absolute"); // the folder that must open

    // typed is what goes in the output field, absolute the folder that must exist and open.
    QTest::newRow("plain folder") << QStringLiteral("{tmp}/out") << QStringLiteral("{tmp}/out");
    // '#', '?' and '%' have meanings in URLs, so this row checks the folder survives the trip to a
    // file URL.
    QTest::newRow("'#', '?' and '%' in the name")
        << QStringLiteral("{tmp}/a #1? 100%") << QStringLiteral("{tmp}/a #1? 100%");
    // A relative name resolves against the current folder main set, outside the temporary folder.
    QTest::newRow("relative folder")
        << QStringLiteral("relative-out") << QDir::currentPath() + QStringLiteral("/relative-out");
}

void MainWindowTest::openedFolderUrl() {
    QFETCH(QString, typed);
    QFETCH(QString, absolute);

    const QString folder = expand(absolute);
    // The folder is made before the press, since a missing output folder is an error.
    QVERIFY(QDir().mkpath(folder));
    // Needed for the relative row, whose folder lies outside the temporary folder that cleanup
    // removes.
    const auto removeFolder = qScopeGuard([&] { QDir(folder).removeRecursively(); });
    MainWindow window;
    setField(window, "inputTextField", examplesDir + QStringLiteral("/isv.log"));
    setField(window, "outputTextField", expand(typed));

    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    QVERIFY(QFile::exists(folder + QStringLiteral("/isv_Summary.txt")));
    QCOMPARE(opener.urls.size(), 1);
    QCOMPARE(opener.urls[0].scheme(), QStringLiteral("file"));
    // The URL turns back into the absolute folder, so relative text was resolved before opening.
    QCOMPARE(opener.urls[0].toLocalFile(), folder);
}

// A typed output folder is used by Generate but never stored: only the choosers write the path
// keys.
void MainWindowTest::typedOutputLeavesStoredDirectory() {
    const QString storedDir = tmp(QStringLiteral("out"));
    storeSettings(examplesDir + QStringLiteral("/isv.log"), storedDir);
    const QString typedDir = tmp(QStringLiteral("typed by hand"));
    const QString report = examplesDir + QStringLiteral("/report.log");

    MainWindow window;
    // The input field stays empty; the typed folder does not exist, and the output folder is
    // checked first, so the press fails on it.
    setField(window, "outputTextField", typedDir);
    // Generating takes the typed folder, which fails, and stores nothing.
    const QByteArray before = readAll(settingsPath());
    const auto error = answerModals(window, [&] { click(window, "generateButton"); },
                                    {pressButton(QMessageBox::Ok)});
    QCOMPARE(error.size(), 1);
    // The failed job leaves the settings bytes as they were.
    QCOMPARE(readAll(settingsPath()), before);

    // Choosing a file stores the new input path, while the stored output folder stays the one set
    // above rather than the typed field.
    const auto seen =
        answerModals(window, [&] { click(window, "openButton"); }, {chooseFile(report)});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(fieldText(window, "inputTextField"), report);
    QCOMPARE(fieldText(window, "outputTextField"), typedDir);
    QCOMPARE(storedValue("LastInputFilePath"), report);
    QCOMPARE(storedValue("LastOutputDir"), storedDir);
}

void MainWindowTest::cancelledChooserKeepsField_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");

    QTest::newRow("file chooser") << QStringLiteral("openButton")
                                  << QStringLiteral("inputTextField");
    QTest::newRow("directory chooser")
        << QStringLiteral("saveButton") << QStringLiteral("outputTextField");
}

// Runs once for each chooser: a cancel leaves the field's text, spaces and all, and the settings
// bytes untouched.
void MainWindowTest::cancelledChooserKeepsField() {
    QFETCH(QString, button);
    QFETCH(QString, field);

    // Stored paths exist, so a cancel writing them back would still be seen as a change in the
    // bytes.
    storeSettings(examplesDir + QStringLiteral("/report.log"), tmp(QStringLiteral("out")));
    const QByteArray before = readAll(settingsPath());
    MainWindow window;
    auto* edit = window.findChild<QLineEdit*>(field);
    edit->setText(QStringLiteral(" typed by hand "));

    const auto seen =
        answerModals(window, [&] { window.findChild<QPushButton*>(button)->click(); }, {cancel()});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(edit->text(), QStringLiteral(" typed by hand "));
    QCOMPARE(readAll(settingsPath()), before);
}

// The first window chooses both paths and is destroyed at the end of the block.
void MainWindowTest::newWindowStartsEmptyButChoosersRemember() {
    const QString report = examplesDir + QStringLiteral("/report.log");
    const QString out = tmp(QStringLiteral("out"));
    {
        MainWindow first;
        const auto seen = answerModals(first,
                                       [&] {
                                           click(first, "openButton");
                                           click(first, "saveButton");
                                       },
                                       {chooseFile(report), chooseDirectory(out)});
        QCOMPARE(seen.size(), 2);
        QCOMPARE(fieldText(first, "outputTextField"), out);
    }

    // A new window shows empty fields, yet its choosers start where the last choice was: the file
    // chooser in the file's folder with that file selected, the directory chooser at the chosen
    // folder.
    MainWindow second;
    QCOMPARE(fieldText(second, "inputTextField"), QString());
    QCOMPARE(fieldText(second, "outputTextField"), QString());
    const auto seen = answerModals(second,
                                   [&] {
                                       click(second, "openButton");
                                       click(second, "saveButton");
                                   },
                                   {cancel(), cancel()});
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].directory, examplesDir);
    QCOMPARE(seen[0].selectedFiles, QStringList({report}));
    QCOMPARE(seen[1].directory, out);
}

// Non-ASCII folder and file names go through the choosers, the job, the overwrite question and the
// stored settings unchanged.
void MainWindowTest::nonAsciiPathsEndToEnd() {
    const QString logsDir = tmp(QStringLiteral("Protokolle é€"));
    const QString outDir = tmp(QStringLiteral("Berichte für €"));
    const QString input = logsDir + QStringLiteral("/zkv-März.log");
    QVERIFY(QDir().mkpath(logsDir));
    QVERIFY(QDir().mkpath(outDir));
    // The example is copied so the input's base name, zkv-März, carries the non-ASCII text into
    // the report names.
    QVERIFY(QFile::copy(examplesDir + QStringLiteral("/report.log"), input));

    {
        MainWindow window;
        const auto chosen = answerModals(window,
                                         [&] {
                                             click(window, "openButton");
                                             click(window, "saveButton");
                                         },
                                         {chooseFile(input), chooseDirectory(outDir)});
        QCOMPARE(chosen.size(), 2);
        QCOMPARE(fieldText(window, "inputTextField"), input);
        QCOMPARE(fieldText(window, "outputTextField"), outDir);

        QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
        // Each report is named from the input's base name plus a suffix, e.g.
        // "zkv-März_Summary.txt".
        for (const char* suffix :
             {"_Summary.txt", "_UsageOverTime.csv", "_UsageDuration.csv", "_TotalDuration.csv"}) {
            const QString report =
                outDir + QStringLiteral("/zkv-März") + QString::fromLatin1(suffix);
            QVERIFY2(QFile::exists(report), qPrintable(report));
        }
        QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(outDir)}));

        // Asked again, the question lists the names as they are on disk.
        const auto question = answerModals(window, [&] { click(window, "generateButton"); },
                                           {pressButton(QMessageBox::No)});
        QCOMPARE(question.size(), 1);
        QVERIFY(question[0].text.contains(outDir + QStringLiteral("/zkv-März_Summary.txt\n")));
    }

    // Read after the window is destroyed, the stored paths are the chosen non-ASCII ones.
    QCOMPARE(storedValue("LastInputFilePath"), input);
    QCOMPARE(storedValue("LastOutputDir"), outDir);
    // A later window's file chooser preselects the stored file and its directory chooser starts at
    // the stored folder.
    MainWindow later;
    const auto seen = answerModals(later,
                                   [&] {
                                       click(later, "openButton");
                                       click(later, "saveButton");
                                   },
                                   {cancel(), cancel()});
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].selectedFiles, QStringList({input}));
    QCOMPARE(seen[1].directory, outDir);
}

void MainWindowTest::typedOddPaths_data() {
    QTest::addColumn<QString>("logDir");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("outDir");
    // Leading and trailing spaces in each of the three parts.
    QTest::newRow("spaces at both ends")
        << QStringLiteral(" logs ") << QStringLiteral(" server ") << QStringLiteral(" out ");
    // Characters with meanings in URLs and in shell patterns.
    QTest::newRow("'#', '%' and '?'")
        << QStringLiteral("a#b%c?d") << QStringLiteral("srv#1%?x") << QStringLiteral("out#%?");
    // Long names: a 200-character folder, a 230-character base name and a 255-character output
    // folder.
    QTest::newRow("long names") << QString(200, u'L') << QString(230, u'b') << QString(255, u'o');
}

// Typed by hand, odd names reach the file system as they stand.
void MainWindowTest::typedOddPaths() {
    QFETCH(QString, logDir);
    QFETCH(QString, baseName);
    QFETCH(QString, outDir);
    // e.g. for the first row "<work>/ logs / server .log".
    const QString input = tmp(logDir) + u'/' + baseName + QStringLiteral(".log");
    const QString out = tmp(outDir);
    QVERIFY(QDir().mkpath(tmp(logDir)));
    QVERIFY(QDir().mkpath(out));
    QVERIFY(QFile::copy(examplesDir + QStringLiteral("/isv.log"), input));

    MainWindow window;
    setField(window, "inputTextField", input);
    setField(window, "outputTextField", out);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);

    // Sorted by name, so Summary comes before UsageOverTime; nothing else is written for an ISV
    // log.
    const QStringList written = QDir(out).entryList(QDir::Files, QDir::Name);
    QCOMPARE(written, QStringList({baseName + QStringLiteral("_Summary.txt"),
                                   baseName + QStringLiteral("_UsageOverTime.csv")}));
    // The summary's lines end in CR LF, so after splitting on '\n' each keeps its '\r'; its second
    // line holds the input path in the file system's encoding.
    const QList<QByteArray> summary = readAll(out + u'/' + written[0]).split('\n');
    QVERIFY(summary.size() > 2);
    QCOMPARE(summary[1], QFile::encodeName(input) + '\r');
    QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(out)}));
}

void MainWindowTest::helpMenu() {
    MainWindow window;
    // Exactly one top-level menu, Help.
    const QList<QAction*> menus = window.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus[0]->text(), QStringLiteral("&Help"));
    QCOMPARE(menus[0]->menu()->objectName(), QStringLiteral("helpMenu"));

    QStringList items;
    // Collected as "objectName=text" so names, texts and order are checked in one compare.
    for (const QAction* item : menus[0]->menu()->actions()) {
        items.append(item->objectName() + u'=' + item->text());
    }
    QCOMPARE(items, QStringList({QStringLiteral("readmeAction=&README"),
                                 QStringLiteral("aboutAction=&About ZKV Log Reader")}));
    // F1 opens the README as well as the menu item.
    QCOMPARE(part<QAction>(window, "readmeAction")->shortcut(), QKeySequence(Qt::Key_F1));
}

// The About box shows the version, a one-line purpose and the settings path; it is parented to the
// window and, like the other boxes here, answered with OK.
void MainWindowTest::aboutBox() {
    MainWindow window;
    const auto seen = answerModals(window, [&] { part<QAction>(window, "aboutAction")->trigger(); },
                                   {pressButton(QMessageBox::Ok)});

    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen[0].title, QStringLiteral("About ZKV Log Reader"));
    QCOMPARE(seen[0].text,
             QStringLiteral("ZKV Log Reader 1.1.0\n\n"
                            "Reads a ZKV report log or ISV debug log and writes usage reports.\n\n"
                            "Settings file:\n") +
                 settingsPath());
    QCOMPARE(seen[0].icon, QMessageBox::Information);
    QCOMPARE(seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(seen[0].hasParent);
    // Showing it opens nothing and writes no settings.
    QVERIFY(opener.urls.isEmpty());
    QVERIFY(!QFile::exists(settingsPath()));
}

// No README is installed beside the test program, so the menu finds the
// sources' own.
void MainWindowTest::readmeItemOpensSourceReadme() {
    // The sources' README must exist for the fallback to be taken.
    QVERIFY(QFile::exists(sourceReadme));
    MainWindow window;
    const auto seen =
        answerModals(window, [&] { part<QAction>(window, "readmeAction")->trigger(); }, {});
    QCOMPARE(seen.size(), 0);
    QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(sourceReadme)}));
}

void MainWindowTest::openReadme_data() {
    // True writes an installed README; false puts a folder of that name there instead.
    QTest::addColumn<bool>("installed");   // a README in the installed documentation folder
    QTest::addColumn<QString>("fallback"); // made as a file when it ends in README.md
    QTest::addColumn<QString>("opened");   // empty: a box says where it was looked for

    // Where the program looks, relative to its folder prefix/bin:
    // ../share/doc/zkvlogreader/README.md.
    const QString installed = QStringLiteral("{tmp}/prefix/share/doc/zkvlogreader/README.md");
    const QString source = QStringLiteral("{tmp}/source/README.md");
    QTest::newRow("installed wins over the sources") << true << source << installed;
    QTest::newRow("installed, no fallback") << true << QString() << installed;
    QTest::newRow("build tree: the sources' README") << false << source << source;
    QTest::newRow("neither") << false << QString() << QString();
    // This fallback does not end in README.md, so no file is made and the path stays missing.
    QTest::newRow("fallback names a missing file")
        << false << QStringLiteral("{tmp}/nowhere/README") << QString();
}

void MainWindowTest::openReadme() {
    QFETCH(bool, installed);
    QFETCH(QString, fallback);
    QFETCH(QString, opened);

    // A program folder and a doc folder laid out as an installed prefix.
    const QString programDir = tmp(QStringLiteral("prefix/bin"));
    const QString docDir = tmp(QStringLiteral("prefix/share/doc/zkvlogreader"));
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QDir().mkpath(docDir));
    if (installed) {
        QVERIFY(writeFile(docDir + QStringLiteral("/README.md"), "# installed\n"));
    } else {
        // A folder of that name is no README.
        QVERIFY(QDir(docDir).mkdir(QStringLiteral("README.md")));
    }
    fallback = expand(fallback);
    // Only fallbacks ending in README.md are written as files; an empty one and the README-less
    // one stay missing.
    if (fallback.endsWith(QStringLiteral("README.md"))) {
        QVERIFY(QDir().mkpath(QFileInfo(fallback).path()));
        QVERIFY(writeFile(fallback, "# sources\n"));
    }

    MainWindow window;
    // The leading :: picks the free function from HelpMenu.h; the test slot of the same name would
    // otherwise hide it.
    const auto seen = answerModals(window, [&] { ::openReadme(&window, programDir, fallback); },
                                   {pressButton(QMessageBox::Ok)});
    // When a README is found it opens at once, with no modal, and only that file is handed over.
    if (!opened.isEmpty()) {
        QCOMPARE(seen.size(), 0);
        QCOMPARE(opener.urls, QList<QUrl>({QUrl::fromLocalFile(expand(opened))}));
        return;
    }
    // With neither found, the box gives the installed location, not the fallback.
    QVERIFY(opener.urls.isEmpty());
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("README"));
    QCOMPARE(seen[0].text,
             QStringLiteral("The README was not found. It is installed with the program as:\n") +
                 docDir + QStringLiteral("/README.md"));
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
    QVERIFY(seen[0].hasParent);
}

// Without a handler for files and without the desktop's opener on the PATH,
// opening fails, and the box says where the README is.
void MainWindowTest::readmeThatCannotBeOpened() {
    // Without the recorder, opening falls to the platform; with PATH pointing at the temporary
    // folder, which holds no programs, no opener is found.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tmp()));
    // The guard puts PATH back however the function returns.
    const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });

    MainWindow window;
    const auto seen =
        answerModals(window, [&] { part<QAction>(window, "readmeAction")->trigger(); },
                     {pressButton(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("README"));
    // When opening fails, the box gives the path of the README it tried.
    QCOMPARE(seen[0].text,
             QStringLiteral("The README could not be opened. It is here:\n") + sourceReadme);
    QCOMPARE(seen[0].icon, QMessageBox::Warning);
}

void MainWindowTest::statisticsChoiceRemembered() {
    // The path keys are stored first, so the end can show that the statistics keys leave them
    // alone.
    storeSettings(QStringLiteral("/logs/a.log"), QStringLiteral("/reports"));
    {
        // The program asks for the statistics where no choice was stored yet.
        MainWindow window(nullptr, true);
        auto* box = part<QCheckBox>(window, "statisticsCheckBox");
        auto* period = part<QComboBox>(window, "periodComboBox");
        auto* denialWindow = part<QSpinBox>(window, "denialWindowSpinBox");
        QCOMPARE(box->text(), QStringLiteral("Usage &statistics and HTML report"));
        QVERIFY(box->isChecked());
        QCOMPARE(period->currentText(), QStringLiteral("day"));
        // The denial window starts at 10 within a range of 0 to 31536000.
        QCOMPARE(denialWindow->value(), 10);
        QCOMPARE(denialWindow->minimum(), 0);
        QCOMPARE(denialWindow->maximum(), 31536000);
        QVERIFY(period->isEnabled() && denialWindow->isEnabled());
        // Building the window writes no statistics key.
        QCOMPARE(storedValue("WriteStatistics"), QString()); // nothing written by looking

        // The period and the window are changed first, then the box is unchecked, which disables
        // both controls.
        period->setCurrentIndex(period->findText(QStringLiteral("week")));
        denialWindow->setValue(30);
        box->setChecked(false);
        QVERIFY(!period->isEnabled() && !denialWindow->isEnabled());
    }
    // After the window is gone all three choices are stored, as text, and the path keys are still
    // there.
    QCOMPARE(storedValue("WriteStatistics"), QStringLiteral("false"));
    QCOMPARE(storedValue("StatisticsPeriod"), QStringLiteral("week"));
    QCOMPARE(storedValue("DenialWindow"), QStringLiteral("30"));
    QCOMPARE(storedValue("LastInputFilePath"), QStringLiteral("/logs/a.log"));
    QCOMPARE(storedValue("LastOutputDir"), QStringLiteral("/reports"));

    // A stored choice wins over the default for new users.
    MainWindow again(nullptr, true);
    QVERIFY(!part<QCheckBox>(again, "statisticsCheckBox")->isChecked());
    QCOMPARE(part<QComboBox>(again, "periodComboBox")->currentText(), QStringLiteral("week"));
    QCOMPARE(part<QSpinBox>(again, "denialWindowSpinBox")->value(), 30);
    QVERIFY(!part<QSpinBox>(again, "denialWindowSpinBox")->isEnabled());
    // Checking the box stores it at once, while the window still lives.
    part<QCheckBox>(again, "statisticsCheckBox")->setChecked(true);
    QCOMPARE(storedValue("WriteStatistics"), QStringLiteral("true"));
}

// The range's fields: empty and usable only with the box checked, remembered
// while they hold a range, and handed to the job, whose statistics are then
// those of the core given the same range.
void MainWindowTest::statisticsRange() {
    // The output folder the window's job writes into.
    const QString out = tmp(QStringLiteral("out"));
    {
        MainWindow window(nullptr, true);
        auto* box = part<QCheckBox>(window, "statisticsCheckBox");
        auto* from = part<QLineEdit>(window, "fromTextField");
        auto* to = part<QLineEdit>(window, "toTextField");
        // Both range fields start empty and are enabled while the box is checked.
        QVERIFY(from->text().isEmpty() && to->text().isEmpty());
        QVERIFY(from->isEnabled() && to->isEnabled());
        box->setChecked(false);
        QVERIFY(!from->isEnabled() && !to->isEnabled());
        // An empty range stores no key at all.
        QCOMPARE(storedValue("StatisticsFrom"), QString()); // no key without a range
        box->setChecked(true);
        // From holds a date and time, To only a date.
        from->setText(QStringLiteral("12/31/2012 06:00:00"));
        to->setText(QStringLiteral("12/31/2012"));
    }
    // Stored when the window is destroyed and read back into the next window.
    QCOMPARE(storedValue("StatisticsFrom"), QStringLiteral("12/31/2012 06:00:00"));
    QCOMPARE(storedValue("StatisticsTo"), QStringLiteral("12/31/2012"));

    MainWindow window(nullptr, true);
    QCOMPARE(fieldText(window, "fromTextField"), QStringLiteral("12/31/2012 06:00:00"));
    QCOMPARE(fieldText(window, "toTextField"), QStringLiteral("12/31/2012"));
    const QString log = examplesDir + QStringLiteral("/report.log");
    setField(window, "inputTextField", log);
    setField(window, "outputTextField", out);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    // Eight reports: four classic, three statistics CSV files and the HTML page.
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("8 reports written to ") + out);

    const QString ranged = tmp(QStringLiteral("ranged"));
    const QString whole = tmp(QStringLiteral("whole"));
    QVERIFY(QDir().mkpath(ranged) && QDir().mkpath(whole));
    // The core writes the same log twice: once over the whole log, once with the window's range
    // read by the core's own parsers.
    zkv::AnalysisOptions options;
    options.statistics.enabled = true;
    zkv::ReportSet(zkv::LogAnalyzer(QFile::encodeName(log).toStdString(),
                                    QFile::encodeName(whole).toStdString(), options))
        .writeAll();
    options.statistics.from = zkv::readRangeFrom("12/31/2012 06:00:00");
    options.statistics.to = zkv::readRangeTo("12/31/2012");
    zkv::ReportSet(zkv::LogAnalyzer(QFile::encodeName(log).toStdString(),
                                    QFile::encodeName(ranged).toStdString(), options))
        .writeAll();
    // The statistics reports and the summary are those of the ranged run, byte for byte.
    for (const char* name : {"/report_UsageStatistics.csv", "/report_Concurrency.csv",
                             "/report_Denials.csv", "/report_Summary.txt"}) {
        const QString file = QString::fromLatin1(name);
        QCOMPARE(readAll(out + file), readAll(ranged + file));
    }
    // The whole-log statistics differ, so the range really narrowed the job.
    QVERIFY(readAll(out + QStringLiteral("/report_UsageStatistics.csv")) !=
            readAll(whole + QStringLiteral("/report_UsageStatistics.csv")));

    // Emptied, the fields leave no trace in the settings.
    setField(window, "fromTextField", QString());
    setField(window, "toTextField", QString());
    const QSettings settings(settingsPath(), QSettings::IniFormat);
    QVERIFY(!settings.contains(QStringLiteral("StatisticsFrom")));
    QVERIFY(!settings.contains(QStringLiteral("StatisticsTo")));
}

void MainWindowTest::statisticsRangeErrors_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("error");

    // The form every unreadable range text is told to follow.
    const QString form = QStringLiteral("a date mm/dd/yyyy or \"mm/dd/yyyy hh:mm:ss\"");
    // A word is not a date; the message names the field and repeats the text in quotes.
    QTest::newRow("words") << QStringLiteral("yesterday") << QString()
                           << QStringLiteral("From must be ") + form +
                                  QStringLiteral(", not \"yesterday\"");
    // February has no 30th, so To is rejected even though its shape is right.
    QTest::newRow("day after the month")
        << QString() << QStringLiteral("02/30/2024")
        << QStringLiteral("To must be ") + form + QStringLiteral(", not \"02/30/2024\"");
    // Hour 24 is out of range.
    QTest::newRow("hour 24") << QStringLiteral("12/30/2012 24:00:00") << QString()
                             << QStringLiteral("From must be ") + form +
                                    QStringLiteral(", not \"12/30/2012 24:00:00\"");
    // To must end after From begins, so a To before From is rejected.
    QTest::newRow("to before from") << QStringLiteral("12/31/2012") << QStringLiteral("12/30/2012")
                                    << QStringLiteral("To must end after From begins");
    // The same instant is rejected too, so a range cannot be empty.
    QTest::newRow("same instant") << QStringLiteral("12/31/2012 08:00:00")
                                  << QStringLiteral("12/31/2012 08:00:00")
                                  << QStringLiteral("To must end after From begins");
}

// An unreadable range shows the error and starts no job: nothing written, no
// folder opened; with the box unchecked the fields are not read at all.
void MainWindowTest::statisticsRangeErrors() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, error);

    const QString out = tmp(QStringLiteral("out"));
    // The box starts checked, so both fields are read on the press.
    MainWindow window(nullptr, true);
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    setField(window, "outputTextField", out);
    setField(window, "fromTextField", from);
    setField(window, "toTextField", to);
    const auto seen = answerModals(window, [&] { click(window, "generateButton"); },
                                   {pressButton(QMessageBox::Ok)});
    // The box is an error like those of generateErrors: titled "Error" with a critical icon.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Error"));
    QCOMPARE(seen[0].text, error);
    QCOMPARE(seen[0].icon, QMessageBox::Critical);
    // The job never started: the output folder is still empty and no folder was opened.
    QVERIFY(QDir(out).isEmpty());
    QVERIFY(opener.urls.isEmpty());

    // Unchecked, the same bad fields are ignored and the four classic reports are written.
    part<QCheckBox>(window, "statisticsCheckBox")->setChecked(false);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("4 reports written to ") + out);
}

// The first window stores the unchecked box when it changes; the second starts from that stored
// choice.
void MainWindowTest::uncheckedWritesTheClassicReports() {
    const QString out = tmp(QStringLiteral("out"));
    {
        MainWindow checked(nullptr, true);
        part<QCheckBox>(checked, "statisticsCheckBox")->setChecked(false);
    }
    MainWindow window(nullptr, true);
    QVERIFY(!part<QCheckBox>(window, "statisticsCheckBox")->isChecked());
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    setField(window, "outputTextField", out);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);

    // Only the four classic reports, sorted by name.
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("report_Summary.txt"),
                          QStringLiteral("report_TotalDuration.csv"),
                          QStringLiteral("report_UsageDuration.csv"),
                          QStringLiteral("report_UsageOverTime.csv")}));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("4 reports written to ") + out);
    // Without the statistics the results view is not made at all.
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("resultsView")) == nullptr);
}

// The results table holds the whole-log figures: for a log of one day those of
// the usage statistics' one period, and for any log those of the page's "At a
// glance" table.
void MainWindowTest::resultsShowTheStatistics() {
    const QString out = tmp(QStringLiteral("out"));
    // The example's first day, up to its shutdown.
    const QString dayLog = tmp(QStringLiteral("day.log"));
    const QList<QByteArray> exampleLines =
        readAll(examplesDir + QStringLiteral("/report.log")).split('\n');
    // The first 16 lines are joined back with the newline the split removed, plus a final one.
    QVERIFY(writeFile(dayLog, exampleLines.mid(0, 16).join('\n') + '\n'));
    MainWindow window(nullptr, true);
    // Shown so that isVisible and the height say what the user sees.
    window.show();
    setField(window, "inputTextField", dayLog);
    setField(window, "outputTextField", out);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("8 reports written to ") + out);

    auto* table = part<QTableWidget>(window, "resultsTable");
    QVERIFY(table != nullptr);
    QVERIFY(table->isVisible());
    QVERIFY(window.height() > 143);
    // mid(1) skips the CSV header, and removeAll drops the empty piece after the last newline.
    QList<QByteArray> rows =
        readAll(out + QStringLiteral("/day_UsageStatistics.csv")).split('\n').mid(1);
    rows.removeAll(QByteArray());
    // The one-day log yields three rows, one per product, and the table shows the same number.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(table->rowCount(), rows.size());
    // Owned, peak, average, utilisation, time at capacity, true denials.
    const int csvColumns[] = {2, 3, 5, 6, 7, 12};
    for (int row = 0; row < rows.size(); ++row) {
        // trimmed removes the '\r' of the CRLF line end before splitting into 13 cells.
        const QList<QByteArray> cells = rows[row].trimmed().split(',');
        QCOMPARE(cells.size(), 13);
        // Column 0 of the table is the product, CSV column 1.
        QCOMPARE(table->item(row, 0)->text(), QString::fromUtf8(cells[1]));
        for (int column = 1; column <= 6; ++column) {
            QCOMPARE(table->item(row, column)->text(),
                     QString::fromUtf8(cells[csvColumns[column - 1]]));
        }
    }

    // The whole example: three days, and the page's figures.
    const QString pageOut = tmp(QStringLiteral("page"));
    QVERIFY(QDir().mkpath(pageOut));
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    setField(window, "outputTextField", pageOut);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    for (const char* name :
         {"_Summary.txt", "_UsageOverTime.csv", "_UsageDuration.csv", "_TotalDuration.csv",
          "_UsageStatistics.csv", "_Concurrency.csv", "_Denials.csv", "_Report.html"}) {
        QVERIFY2(QFile::exists(pageOut + QStringLiteral("/report") + QString::fromLatin1(name)),
                 name);
    }
    const QString page =
        QString::fromUtf8(readAll(pageOut + QStringLiteral("/report_Report.html")));
    // The page's "At a glance" table; its body runs up to the first </tbody> after it.
    const qsizetype glance = page.indexOf(QStringLiteral("<table id=\"glance\">"));
    QVERIFY(glance >= 0);
    const QString body =
        page.mid(glance, page.indexOf(QStringLiteral("</tbody>"), glance) - glance);
    // Splitting on "<tr" gives the text before the first row, then the head's row, then one piece
    // per body row, hence mid(2).
    const QStringList pageRows = body.split(QStringLiteral("<tr")).mid(2); // past the head's
    QCOMPARE(table->rowCount(), pageRows.size());
    // Captures a cell's text only when it holds no further tags.
    const QRegularExpression cellPattern(QStringLiteral("<td[^>]*>([^<]*)</td>"));
    // Product, owned, peak, average, utilisation, time at capacity; true denials last.
    QList<int> peaks;
    for (int row = 0; row < pageRows.size(); ++row) {
        QStringList cells;
        for (const auto& match : cellPattern.globalMatch(pageRows[row])) {
            cells.append(match.captured(1));
        }
        // Twelve cells per row: the table shows the first six and, last, the twelfth.
        QCOMPARE(cells.size(), 12);
        for (int column = 0; column <= 5; ++column) {
            QCOMPARE(table->item(row, column)->text(), cells[column]);
        }
        QCOMPARE(table->item(row, 6)->text(), cells[11]);
        // The peak, cell 2, is kept to check each product's chart.
        peaks.append(cells[2].toInt());
    }

    // Each product's chart: licenses in use peak where the statistics do.
    for (int row = 0; row < rows.size(); ++row) {
        // Selecting a row shows that product's chart.
        table->selectRow(row);
        auto* view = part<QChartView>(window, "resultsChart");
        QVERIFY(view->isVisible());
        const QList<QAbstractSeries*> series = view->chart()->series();
        // Two series: licenses in use first, then owned.
        QCOMPARE(series.size(), 2); // in use and owned
        auto* levels = qobject_cast<QLineSeries*>(series[0]);
        QVERIFY(levels != nullptr);
        QVERIFY(levels->count() > 0);
        double highest = 0;
        for (const QPointF& point : levels->points()) {
            highest = std::max(highest, point.y());
        }
        // The highest in-use level on the chart equals the page's peak for the same row.
        QCOMPARE(highest, double(peaks[row]));
    }

    // The buttons hand the folder and the page to the desktop.
    opener.urls.clear();
    click(window, "openFolderButton");
    click(window, "openHtmlButton");
    // The folder button opens the output folder, the page button the HTML report in it, in that
    // order.
    QCOMPARE(opener.urls,
             QList<QUrl>({QUrl::fromLocalFile(pageOut),
                          QUrl::fromLocalFile(pageOut + QStringLiteral("/report_Report.html"))}));
    // Without the recorder the page is handed to the platform; the status bar message then ends
    // with the page's path.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    click(window, "openHtmlButton");
    QVERIFY2(window.statusBar()->currentMessage().endsWith(QStringLiteral("it is at ") + pageOut +
                                                           QStringLiteral("/report_Report.html")),
             qPrintable(window.statusBar()->currentMessage()));
}

// A line that passes the format check yet names no license event; the box warns once the reports
// are written, with and without the statistics.
void MainWindowTest::noLicenseEventsWarningBox() {
    // Passes the format test as an ISV log, yet holds no license event.
    const QString log = tmp(QStringLiteral("notes.log"));
    QVERIFY(writeFile(log, "see /usr/share/doc: (nothing here)\n"));
    for (const bool statistics : {false, true}) {
        // A separate folder for each run, so the two runs do not meet the overwrite question.
        const QString out = tmp(statistics ? QStringLiteral("with") : QStringLiteral("without"));
        QVERIFY(QDir().mkpath(out));
        MainWindow window(nullptr, true);
        part<QCheckBox>(window, "statisticsCheckBox")->setChecked(statistics);
        setField(window, "inputTextField", log);
        setField(window, "outputTextField", out);
        const auto seen = answerModals(window, [&] { click(window, "generateButton"); },
                                       {pressButton(QMessageBox::Ok)});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("Warning"));
        QCOMPARE(seen[0].icon, QMessageBox::Warning);
        // The warning names the log and asks whether it is of a supported kind.
        QCOMPARE(seen[0].text, QStringLiteral("no license events found in ") + log +
                                   QStringLiteral(": is it a ZKV report log or ISV debug log?"));
        // After writing: the reports are there, and the status bar says so alone.
        QVERIFY(QFile::exists(out + QStringLiteral("/notes_Summary.txt")));
        // Two classic reports without the statistics; with them three CSV files and the page are
        // added, 2 + 3 + 1 = 6.
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("%1 reports written to ").arg(statistics ? 6 : 2) + out);
    }
}

void MainWindowTest::warningInTheStatusBar() {
    // The example with half a line appended, as when the server is writing.
    const QString log = tmp(QStringLiteral("live.log"));
    // The appended text has no final newline, so the last line is incomplete.
    QVERIFY(writeFile(log, readAll(examplesDir + QStringLiteral("/report.log")) +
                               "OUT cad_modeler 2024.1 ann ws-ann-01"));
    const QString out = tmp(QStringLiteral("out"));
    MainWindow window(nullptr, true);
    setField(window, "inputTextField", log);
    setField(window, "outputTextField", out);
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    // The job still writes all eight reports; the status bar adds that the last line was left out.
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("8 reports written to ") + out + QStringLiteral("; the last line of ") +
                 log + QStringLiteral(" is incomplete and was left out"));
}

// The spreadsheet-safe choice: off for a new user, reached by its own Alt key,
// remembered as soon as it changes and handed to the job, whose CSV reports
// are then those the core writes in that form.
void MainWindowTest::safeCsvChoiceRememberedAndPassed() {
    const QString log = tmp(QStringLiteral("formula.log"));
    // Product and user names start with '=' and '+', which a spreadsheet would read as formulas.
    QVERIFY(writeFile(log, "ZKV Report Log Format 3, written by zkvserv1\n"
                           "START zkvserv1 12/30/2012 08:00:00\n"
                           "OUT =cad 2024.1 floating +ann ws /dev/pts/3 1 1 0 h1 0 0 0 0 0 "
                           "12/30 08:15:02\n"
                           "IN USER_CHECKIN =cad 2024.1 +ann ws /dev/pts/3 1 0 0 h1 "
                           "12/30 09:15:02\n"));
    {
        MainWindow window;
        auto* box = part<QCheckBox>(window, "safeCsvCheckBox");
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QStringLiteral("Spreadsheet-safe &CSV"));
        // Off for a new user, and looking at it writes no key.
        QVERIFY(!box->isChecked());
        QCOMPARE(storedValue("SpreadsheetSafeCsv"), QString()); // nothing written by looking
        // Were the key taken by another widget, the press would only move the focus.
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
        // QTRY_VERIFY waits, since the mnemonic's click comes after the key press returns.
        QTRY_VERIFY(box->isChecked()); // a mnemonic clicks a moment later
        // Stored as soon as it changes.
        QCOMPARE(storedValue("SpreadsheetSafeCsv"), QStringLiteral("true"));
    }
    // The first pass reads the stored true; unchecking at the end of the pass stores false for the
    // second.
    for (const bool safe : {true, false}) {
        const QString out = tmp(safe ? QStringLiteral("safe") : QStringLiteral("plain"));
        const QString core = out + QStringLiteral("-core");
        QVERIFY(QDir().mkpath(out) && QDir().mkpath(core));
        MainWindow window;
        auto* box = part<QCheckBox>(window, "safeCsvCheckBox");
        QCOMPARE(box->isChecked(), safe);
        setField(window, "inputTextField", log);
        setField(window, "outputTextField", out);
        QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
        QCOMPARE(window.statusBar()->currentMessage(),
                 QStringLiteral("4 reports written to ") + out);

        // The core writes the same log with the matching CSV form, into a folder of its own, for a
        // byte comparison.
        const zkv::LogAnalyzer analysis(QFile::encodeName(log).toStdString(),
                                        QFile::encodeName(core).toStdString());
        zkv::ReportSet(analysis,
                       {.csvCells = safe ? zkv::CsvCells::SpreadsheetSafe : zkv::CsvCells::Plain,
                        .groups = {}})
            .writeAll();
        for (const char* name : {"/formula_Summary.txt", "/formula_UsageOverTime.csv",
                                 "/formula_UsageDuration.csv", "/formula_TotalDuration.csv"}) {
            const QString file = QString::fromLatin1(name);
            QCOMPARE(readAll(out + file), readAll(core + file));
        }
        const QByteArray durations = readAll(out + QStringLiteral("/formula_UsageDuration.csv"));
        // Checked, a leading apostrophe goes before '=' and '+'; unchecked, the cells stay as they
        // are.
        QVERIFY2(durations.contains(safe ? ",'=cad,2024.1,'+ann," : ",=cad,2024.1,+ann,"),
                 durations.constData());
        box->setChecked(false);
    }
    // The last unchecking is stored too.
    QCOMPARE(storedValue("SpreadsheetSafeCsv"), QStringLiteral("false"));
}

void MainWindowTest::reportChoiceWritesAndAsks_data() {
    QTest::addColumn<bool>("statistics"); // the statistics box
    QTest::addColumn<QString>("chosen");  // the groups' boxes checked
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing"); // made with old bytes before the press
    QTest::addColumn<QStringList>("listed");   // asked about, and answered Yes
    QTest::addColumn<QStringList>("written");

    // Builds file names from one base and several suffixes, e.g. names("report", {"_Summary.txt"})
    // gives "report_Summary.txt".
    const auto names = [](const char* base, std::initializer_list<const char*> suffixes) {
        QStringList files;
        for (const char* suffix : suffixes) {
            files.append(QString::fromLatin1(base) + QString::fromLatin1(suffix));
        }
        return files;
    };
    // The four classic reports for a given base name.
    const auto classic = [&](const char* base) {
        return names(base, {"_Summary.txt", "_UsageOverTime.csv", "_UsageDuration.csv",
                            "_TotalDuration.csv"});
    };
    const QStringList statistics =
        names("report", {"_UsageStatistics.csv", "_Concurrency.csv", "_Denials.csv"});
    const QStringList page = {QStringLiteral("report_Report.html")};

    // All three groups: the existing event data file is asked about but kept, the existing page is
    // asked about and rewritten, and eight reports are written.
    QTest::newRow("every group, as before")
        << true << QStringLiteral("classic,statistics,html") << QString()
        << QStringList(
               {QStringLiteral("report_AllEventData.txt"), QStringLiteral("report_Report.html")})
        << QStringList(
               {QStringLiteral("report_AllEventData.txt"), QStringLiteral("report_Report.html")})
        << classic("report") + statistics + page;
    // Only the classic group is asked about and written; the statistics and page files already
    // there keep their old bytes.
    QTest::newRow("classic alone: the others are neither asked about nor touched")
        << true << QStringLiteral("classic") << QString()
        << QStringList({QStringLiteral("report_Denials.csv"), QStringLiteral("report_Report.html"),
                        QStringLiteral("report_Summary.txt")})
        << QStringList({QStringLiteral("report_Summary.txt")}) << classic("report");
    // Only the statistics CSV files; the summary and event data file already there are neither
    // asked about nor rewritten.
    QTest::newRow("statistics alone")
        << true << QStringLiteral("statistics") << QString()
        << QStringList({QStringLiteral("report_Summary.txt"),
                        QStringLiteral("report_AllEventData.txt"),
                        QStringLiteral("report_Concurrency.csv")})
        << QStringList({QStringLiteral("report_Concurrency.csv")}) << statistics;
    // The page alone writes one report, which the status bar counts in the singular.
    QTest::newRow("the page alone") << true << QStringLiteral("html") << QString()
                                    << QStringList({QStringLiteral("report_UsageStatistics.csv"),
                                                    QStringLiteral("report_Report.html")})
                                    << page << page;
    // The name field replaces the log's base name: month_Summary.txt is asked about, while
    // report_Summary.txt is left alone.
    QTest::newRow("classic and the page, named")
        << true << QStringLiteral("classic,html") << QStringLiteral("month")
        << QStringList({QStringLiteral("report_Summary.txt"), QStringLiteral("month_Summary.txt")})
        << QStringList({QStringLiteral("month_Summary.txt")})
        << classic("month") + QStringList({QStringLiteral("month_Report.html")});
    // With the statistics off their groups write nothing, even when checked, and their files are
    // not asked about.
    QTest::newRow("without the statistics their groups write nothing")
        << false << QStringLiteral("classic,statistics,html") << QString()
        << QStringList({QStringLiteral("report_Denials.csv")}) << QStringList()
        << classic("report");
}

// Which reports a job writes and asks about: those of the groups chosen, named
// as the field says; the files of the others stay as they were.
void MainWindowTest::reportChoiceWritesAndAsks() {
    QFETCH(bool, statistics);
    QFETCH(QString, chosen);
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, written);

    const QByteArray old = "old\r\n";
    const QString out = tmp(QStringLiteral("out"));
    for (const QString& file : existing) {
        QVERIFY(writeFile(out + u'/' + file, old));
    }
    MainWindow window(nullptr, true);
    part<QCheckBox>(window, "statisticsCheckBox")->setChecked(statistics);
    chooseGroups(window, chosen);
    // The two statistics groups are enabled exactly while the statistics box is checked.
    QCOMPARE(part<QCheckBox>(window, "statisticsReportsCheckBox")->isEnabled(), statistics);
    QCOMPARE(part<QCheckBox>(window, "htmlCheckBox")->isEnabled(), statistics);
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    setField(window, "outputTextField", out);
    setField(window, "reportNameTextField", name);

    // A question is expected only when some file is listed; it is answered Yes.
    std::vector<ModalAnswer> answers;
    if (!listed.isEmpty()) {
        answers.push_back(pressButton(QMessageBox::Yes));
    }
    const auto seen = answerModals(
        window, [&] { click(window, "generateButton"); }, answers);
    if (listed.isEmpty()) {
        QCOMPARE(seen.size(), 0);
    } else {
        QString text = QStringLiteral("Do you wish to overwrite the following files?\n\n");
        for (const QString& file : listed) {
            text += out + u'/' + file + u'\n';
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].text, text);
    }
    // One report gives "1 report", any other count "N reports", e.g. "8 reports".
    const QString count = written.size() == 1
                              ? QStringLiteral("1 report")
                              : QString::number(written.size()) + QStringLiteral(" reports");
    QCOMPARE(window.statusBar()->currentMessage(), count + QStringLiteral(" written to ") + out);

    // The folder must hold the written files plus the untouched existing ones, and nothing else.
    QStringList expected = written;
    for (const QString& file : existing) {
        if (!written.contains(file)) {
            QCOMPARE(readAll(out + u'/' + file), old);
            expected.append(file);
        }
    }
    for (const QString& file : written) {
        QVERIFY2(readAll(out + u'/' + file) != old, qPrintable(file));
    }
    // Sorted to compare with the name-sorted listing.
    expected.sort();
    QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), expected);
    // The button that opens the page is enabled only when the page's group was chosen.
    if (statistics) {
        QCOMPARE(part<QPushButton>(window, "openHtmlButton")->isEnabled(),
                 chosen.contains(QStringLiteral("html")));
    }
}

// The groups' choice is remembered as soon as it changes, each group in its
// key; the name belongs to the logs of one job and, like the paths' fields,
// starts empty.
void MainWindowTest::reportChoiceRemembered() {
    {
        MainWindow window(nullptr, true);
        auto* classic = part<QCheckBox>(window, "classicCheckBox");
        auto* statistics = part<QCheckBox>(window, "statisticsReportsCheckBox");
        auto* html = part<QCheckBox>(window, "htmlCheckBox");
        QCOMPARE(classic->text(), QStringLiteral("Class&ic reports"));
        QCOMPARE(statistics->text(), QStringLiteral("Statistics CS&V"));
        QCOMPARE(html->text(), QStringLiteral("HTML page"));
        QVERIFY(classic->isChecked() && statistics->isChecked() && html->isChecked());
        auto* name = part<QLineEdit>(window, "reportNameTextField");
        QCOMPARE(name->text(), QString());
        // The name starts empty; the placeholder tells that the newest log's name is used then.
        QCOMPARE(name->placeholderText(), QStringLiteral("the newest log's"));
        // Building the window writes no group key.
        QCOMPARE(storedValue("WriteClassicReports"), QString()); // nothing written by looking

        // Were a key taken by another widget, the press would only move the focus.
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(!classic->isChecked());
        QTest::keyClick(&window, Qt::Key_V, Qt::AltModifier);
        QTRY_VERIFY(!statistics->isChecked());
        // Alt+N moves focus to the name field.
        QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
        QTRY_VERIFY(name->hasFocus());
        name->setText(QStringLiteral("month"));

        // Unchecking the statistics disables their two groups but leaves the classic box enabled.
        part<QCheckBox>(window, "statisticsCheckBox")->setChecked(false);
        QVERIFY(classic->isEnabled() && !statistics->isEnabled() && !html->isEnabled());
    }
    // Each group is stored under its own key; the page's box, left checked, is stored as true.
    QCOMPARE(storedValue("WriteClassicReports"), QStringLiteral("false"));
    QCOMPARE(storedValue("WriteStatisticsReports"), QStringLiteral("false"));
    QCOMPARE(storedValue("WriteHtmlReport"), QStringLiteral("true"));

    MainWindow again(nullptr, true);
    QVERIFY(!part<QCheckBox>(again, "classicCheckBox")->isChecked());
    QVERIFY(!part<QCheckBox>(again, "statisticsReportsCheckBox")->isChecked());
    QVERIFY(part<QCheckBox>(again, "htmlCheckBox")->isChecked());
    // The page's box comes back checked but disabled, since the statistics are off.
    QVERIFY(!part<QCheckBox>(again, "htmlCheckBox")->isEnabled()); // the statistics are off
    // The name is not restored.
    QCOMPARE(fieldText(again, "reportNameTextField"), QString());
}

void MainWindowTest::reportChoiceErrors_data() {
    QTest::addColumn<bool>("statistics");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");

    const QString noReport = QStringLiteral("No report is chosen to be written");
    // No group chosen gives this error.
    QTest::newRow("no group chosen") << true << QString() << QString() << noReport;
    // Only statistics groups chosen while the statistics are off writes nothing, so the same
    // error.
    QTest::newRow("the statistics' groups without the statistics")
        << false << QStringLiteral("statistics,html") << QString() << noReport;
    // A slash in the name would leave the output folder.
    QTest::newRow("a folder in the name")
        << true << QStringLiteral("classic") << QStringLiteral("../up")
        << QStringLiteral("Report name must be a file name without \"/\", not \"../up\"");
    // A backslash is refused like a slash.
    QTest::newRow("a backslash in the name")
        << true << QStringLiteral("classic") << QStringLiteral("a\\b")
        << QStringLiteral("Report name must be a file name without \"\\\", not \"a\\b\"");
    // ".." is refused by itself, though it has no slash.
    QTest::newRow("the name ..") << true << QStringLiteral("classic") << QStringLiteral("..")
                                 << QStringLiteral("Report name must be a file name, not \"..\"");
}

// A choice that writes nothing, or a name that is no file name of its own,
// shows the error and starts no job.
void MainWindowTest::reportChoiceErrors() {
    QFETCH(bool, statistics);
    QFETCH(QString, chosen);
    QFETCH(QString, name);
    QFETCH(QString, error);

    const QString out = tmp(QStringLiteral("out"));
    MainWindow window(nullptr, true);
    part<QCheckBox>(window, "statisticsCheckBox")->setChecked(statistics);
    chooseGroups(window, chosen);
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    setField(window, "outputTextField", out);
    setField(window, "reportNameTextField", name);
    const auto seen = answerModals(window, [&] { click(window, "generateButton"); },
                                   {pressButton(QMessageBox::Ok)});
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].title, QStringLiteral("Error"));
    QCOMPARE(seen[0].text, error);
    QCOMPARE(seen[0].icon, QMessageBox::Critical);
    // Nothing is written and no folder opened.
    QVERIFY(QDir(out).isEmpty());
    QVERIFY(opener.urls.isEmpty());
}

// Everything the window or Qt's dialogs store lands in a temporary home, and
// the current folder (the choosers' default place) is a known empty one.
int main(int argc, char* argv[]) {
    // Lives until main returns, so every test runs inside the temporary home.
    const TemporaryHome home;
    if (!home.isValid()) {
        // Without a temporary home the run stops before any window could touch real settings.
        return 1;
    }
    // An empty "cwd" inside the home becomes the current folder, where the choosers start when
    // nothing was remembered.
    QDir(home.path()).mkdir(QStringLiteral("cwd"));
    QDir::setCurrent(home.filePath(QStringLiteral("cwd")));

    // Qt's own widget dialogs instead of the platform's, so the choosers are objects inside the
    // process that answerModals can read and answer.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    MainWindowTest test;
    // qExec runs the slots in declaration order and returns the failure count.
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"

// Both choosers of logs list rotated and compressed logs beside plain ones.
void MainWindowTest::logChoosersShowRotatedLogs() {
    // The input's browse button and the add button both open a log chooser; both are cancelled.
    MainWindow window;
    const auto seen = answerModals(window,
                                   [&] {
                                       click(window, "openButton");
                                       click(window, "addButton");
                                   },
                                   {cancel(), cancel()});
    QCOMPARE(seen.size(), 2);
    for (const ModalSeen& chooser : seen) {
        QCOMPARE(chooser.nameFilters.size(), 2);
        QCOMPARE(chooser.nameFilters[1], QStringLiteral("All Files (*)"));
        // The logs filter is selected, not "All Files".
        QCOMPARE(chooser.selectedNameFilter, chooser.nameFilters[0]);
        const QString filter = chooser.nameFilters[0];
        // The patterns are cut out from between the parentheses: "Logs (*.log *.log.* *.txt *.gz)"
        // gives "*.log", "*.log.*", "*.txt" and "*.gz".
        const QStringList patterns =
            filter.mid(filter.indexOf(u'(') + 1).chopped(1).split(u' ', Qt::SkipEmptyParts);
        // lic.log.1 matches "*.log.*", lic.log.2.gz both "*.log.*" and "*.gz".
        for (const char* name : {"lic.log", "lic.log.1", "lic.log.2.gz", "notes.txt"}) {
            QVERIFY2(QDir::match(patterns, QString::fromLatin1(name)), name);
        }
        // An HTML file matches none of the patterns.
        QVERIFY(!QDir::match(patterns, QStringLiteral("lic.html")));
    }
}

// At the window's default size every field of a date shows one with its time,
// and every label of the form shows whole.
void MainWindowTest::fieldsFitTheirText() {
    MainWindow window(nullptr, true);
    window.show();
    // Exposed, so the layout has given the fields their widths.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The longest text a date field takes, a date with a time; the name field is checked against
    // it too.
    const QString longest = QStringLiteral("12/31/2026 23:59:59");
    for (const char* name : {"fromTextField", "toTextField", "reportNameTextField"}) {
        auto* field = part<QLineEdit>(window, name);
        field->setText(longest);
        // The field must be wider than the text itself, which leaves room for its frame and
        // margins.
        QVERIFY2(field->width() > field->fontMetrics().horizontalAdvance(longest),
                 qPrintable(QStringLiteral("%1 is %2 px wide")
                                .arg(QString::fromLatin1(name))
                                .arg(field->width())));
    }
    // Every visible label with text is at least as wide as its minimum size hint, so none is cut.
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
        }
    }
}

namespace {

// A day of twelve products whose true denials (one per user, an hour apart)
// sort differently as numbers than as text.
const int denialsOf[] = {3, 0, 11, 1, 2, 10, 0, 4, 12, 5, 1, 9};

// A one-day report log: a START, twelve PRODUCT lines, the denials, and a SHUTDOWN that ends the
// day.
QByteArray busyDay() {
    QByteArray log = "ZKV Report Log Format 3, written by zkvserv1\n"
                     "START zkvserv1 01/05/2026 07:00:00\n";
    for (int product = 0; product < 12; ++product) {
        // Products p10 to p21, all names two digits long.
        log += "PRODUCT p" + QByteArray::number(product + 10) + " 1.0 floating 2\n";
    }
    // One minute per denial across all products, so the 58 denials run from 08:00:00 to 08:57:00.
    int minute = 0;
    for (int product = 0; product < 12; ++product) {
        for (int user = 0; user < denialsOf[product]; ++user, ++minute) {
            // rightJustified pads hour and minute to two digits, e.g. minute 7 gives "08:07:00".
            log += "DENY p" + QByteArray::number(product + 10) + " 1.0 u" +
                   QByteArray::number(user) + " ws /dev/pts/1 -4 1 0 01/05 " +
                   QByteArray::number(8 + minute / 60).rightJustified(2, '0') + ':' +
                   QByteArray::number(minute % 60).rightJustified(2, '0') + ":00\n";
        }
    }
    log += "SHUTDOWN admin ws-admin 01/05 20:00:00\n";
    return log;
}

QWidget* focused() {
    return QApplication::focusWidget();
}

// Empty when nothing has focus, so a comparison fails instead of dereferencing null.
QString focusedName() {
    return focused() == nullptr ? QString() : focused()->objectName();
}

} // namespace

// From an empty form to sorted results without the mouse, but for the header.
void MainWindowTest::keyboardOnlyRun() {
    const QString log = tmp(QStringLiteral("busy.log"));
    QVERIFY(writeFile(log, busyDay()));
    const QString out = tmp(QStringLiteral("out"));
    MainWindow window(nullptr, true);
    window.show();
    // Activated and waited for, so key events reach the focused widget.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The input field has focus first in a new window.
    QCOMPARE(focusedName(), QStringLiteral("inputTextField"));
    QTest::keyClicks(focused(), log);
    // Three Tabs go from the input field past the two buttons to the output field, as form() lists
    // the chain.
    for (int tab = 0; tab < 3; ++tab) {
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    QCOMPARE(focusedName(), QStringLiteral("outputTextField"));
    QTest::keyClicks(focused(), out);
    // Alt+M goes straight to the From field.
    QTest::keyClick(focused(), Qt::Key_M, Qt::AltModifier);
    QCOMPARE(focusedName(), QStringLiteral("fromTextField"));
    QTest::keyClicks(focused(), QStringLiteral("01/05/2026 07:00:00"));
    // Alt+T moves to the To field.
    QTest::keyClick(focused(), Qt::Key_T, Qt::AltModifier);
    QCOMPARE(focusedName(), QStringLiteral("toTextField"));
    QTest::keyClicks(focused(), QStringLiteral("01/05/2026"));
    // Return in the To field runs the job with no modal.
    QCOMPARE(answerModals(window, [&] { QTest::keyClick(focused(), Qt::Key_Return); }, {}).size(),
             0);
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("8 reports written to ") + out);

    // Tab from Generate reaches the table and leaves it again.
    while (focusedName() != QStringLiteral("generateButton")) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        QVERIFY(focusedName() != QStringLiteral("toTextField")); // once round, no more
    }
    // The next Tab after Generate reaches the results table, and the one after leaves it.
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focusedName(), QStringLiteral("resultsTable"));
    QTest::keyClick(focused(), Qt::Key_Tab);
    QVERIFY(focusedName() != QStringLiteral("resultsTable"));
    // Alt+U brings focus back to the table.
    QTest::keyClick(focused(), Qt::Key_U, Qt::AltModifier);
    QCOMPARE(focusedName(), QStringLiteral("resultsTable"));

    auto* table = part<QTableWidget>(window, "resultsTable");
    // One row per product of the busy day.
    QCOMPARE(table->rowCount(), 12);
    // Ten rows show without scrolling.
    QVERIFY2(table->viewport()->height() >= 10 * table->rowHeight(0),
             qPrintable(QString::number(table->viewport()->height())));

    // Sorted by true denials as numbers; the chart follows the row's product.
    QHeaderView* header = table->horizontalHeader();
    const int column = 6;
    QCOMPARE(table->horizontalHeaderItem(column)->text(), QStringLiteral("True denials"));
    // A click 5 pixels into the true-denials header section, halfway down, sorts by it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    // The expected order follows the header's indicator, since the first click may sort either
    // way.
    QList<int> sorted(std::begin(denialsOf), std::end(denialsOf));
    std::sort(sorted.begin(), sorted.end());
    if (header->sortIndicatorOrder() == Qt::DescendingOrder) {
        std::reverse(sorted.begin(), sorted.end());
    }
    QList<int> shown;
    for (int row = 0; row < table->rowCount(); ++row) {
        shown.append(table->item(row, column)->text().toInt());
    }
    // Compared as numbers: ascending, 0, 0, 1, 1, 2, 3, 4, 5, 9, 10, 11, 12.
    QCOMPARE(shown, sorted);
    table->setFocus();
    // Ctrl+End selects the last row.
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    const int last = table->rowCount() - 1;
    QCOMPARE(table->selectedRanges().first().topRow(), last);
    auto* view = part<QChartView>(window, "resultsChart");
    auto* noChart = part<QLabel>(window, "noChart");
    const QString name = table->item(last, 0)->text();
    // The last row's product is named either by the chart's title or by the label shown when there
    // is no chart.
    QVERIFY2((view->isVisible() && view->chart()->title().endsWith(name)) ||
                 (noChart->isVisible() && noChart->text().contains(name)),
             qPrintable(name));
}

// The chart's axis counts in the log's own dates and times, its lines are
// named in the legend, and it takes the room the window gives it.
void MainWindowTest::chartAxisInDates() {
    MainWindow window(nullptr, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    setField(window, "outputTextField", tmp(QStringLiteral("out")));
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    auto* view = part<QChartView>(window, "resultsChart");
    QVERIFY(view->isVisible());
    // Exactly one horizontal axis, a date-time one.
    const QList<QAbstractAxis*> axes = view->chart()->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    auto* x = qobject_cast<QDateTimeAxis*>(axes.first());
    QVERIFY(x != nullptr);
    // The log's first START, as the log's clock reads it, whatever the zone here.
    QCOMPARE(x->min().toString(QStringLiteral("MM/dd/yyyy hh:mm:ss")),
             QStringLiteral("12/30/2012 08:00:00"));
    QVERIFY(x->max() > x->min());
    QStringList legend;
    for (QLegendMarker* marker : view->chart()->legend()->markers()) {
        legend.append(marker->label());
    }
    QVERIFY(view->chart()->legend()->isVisible());
    // The legend names both lines: "In use", then "Owned".
    QCOMPARE(legend, QStringList({QStringLiteral("In use"), QStringLiteral("Owned")}));

    const int height = view->height();
    // 300 more pixels of window give the chart at least 200; QTRY_VERIFY waits for the layout to
    // follow.
    window.resize(window.width(), window.height() + 300);
    QTRY_VERIFY(view->height() >= height + 200);
}

// An error after results takes them away and gives their room back.
void MainWindowTest::anErrorLeavesNoGap() {
    MainWindow window(nullptr, true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    setField(window, "outputTextField", tmp(QStringLiteral("out")));
    // A missing input file after results: the error box appears and is answered with OK.
    const auto fail = [&] {
        setField(window, "inputTextField", tmp(QStringLiteral("none.log")));
        const auto seen = answerModals(window, [&] { click(window, "generateButton"); },
                                       {pressButton(QMessageBox::Ok)});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].title, QStringLiteral("Error"));
    };
    fail(); // the status bar is made with the first job
    // Pending layout events run before the form's height is measured.
    QApplication::processEvents();
    const int formHeight = window.height();
    setField(window, "inputTextField", examplesDir + QStringLiteral("/report.log"));
    QCOMPARE(answerModals(window, [&] { click(window, "generateButton"); }, {}).size(), 0);
    // The results make the window more than 200 pixels taller.
    QVERIFY(window.height() > formHeight + 200);
    fail();
    // After the error the results view is hidden and the window is back to the form's height
    // exactly.
    QVERIFY(part<QWidget>(window, "resultsView")->isHidden());
    QCOMPARE(window.height(), formHeight);
}
