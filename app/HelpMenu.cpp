/*
 * Builds the main window's Help menu and the two dialogs it opens. addHelpMenu adds a README
 * action and an About action, connecting each with the window as context. The README action calls
 * openReadme with the program's folder and the source-tree README as fallback. The About action
 * calls showAbout with the settings path captured by value. openReadme prefers the installed
 * README, then the fallback, and says in a warning box when neither is found or the desktop cannot
 * open the one chosen.
 */
#include "HelpMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QString>
#include <QUrl>

namespace {

// Where the install rules put the README, relative to the installed programs;
// CMake works it out from the same folders it installs to.
constexpr char readmeFromProgram[] = ZKV_README_FROM_PROGRAM;
constexpr char sourceReadme[] = ZKV_SOURCE_README;

// Looked up in the "HelpMenu" translation context, so every text of this file shares one context.
QString text(const char* source) {
    return QCoreApplication::translate("HelpMenu", source);
}

QString programNameAndVersion() {
    return QStringLiteral("ZKV Log Reader " ZKV_VERSION_MAJOR "." ZKV_VERSION_MINOR
                          "." ZKV_VERSION_PATCH);
}

void tell(QWidget* parent, const QString& message) {
    QMessageBox box(QMessageBox::Warning, text("README"), message, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

void addHelpMenu(QMainWindow& window, const QString& settingsFilePath) {
    QMenu* menu = window.menuBar()->addMenu(text("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));

    QAction* readme = menu->addAction(text("&README"));
    readme->setObjectName(QStringLiteral("readmeAction"));
    readme->setShortcut(QKeySequence::HelpContents);
    // The window is both the captured reference and the connection's context, so the slot cannot
    // run after the window is gone.
    QObject::connect(readme, &QAction::triggered, &window, [&window] {
        openReadme(&window, QCoreApplication::applicationDirPath(),
                   QString::fromUtf8(sourceReadme));
    });

    QAction* about = menu->addAction(text("&About ZKV Log Reader"));
    about->setObjectName(QStringLiteral("aboutAction"));
    // The About role lets Qt place the entry where the platform keeps About items.
    about->setMenuRole(QAction::AboutRole);
    // The path is copied into the lambda because the parameter is a reference that need not
    // outlive this call.
    QObject::connect(about, &QAction::triggered, &window,
                     [&window, settingsFilePath] { showAbout(&window, settingsFilePath); });
}

void showAbout(QWidget* parent, const QString& settingsFilePath) {
    const QString message =
        programNameAndVersion() + QStringLiteral("\n\n") +
        text("Reads a ZKV report log or ISV debug log and writes usage reports.") +
        QStringLiteral("\n\n") + text("Settings file:") + u'\n' +
        QDir::toNativeSeparators(settingsFilePath);
    QMessageBox box(QMessageBox::Information, text("About ZKV Log Reader"), message,
                    QMessageBox::Ok, parent);
    box.exec();
}

void openReadme(QWidget* parent, const QString& programDir, const QString& fallback) {
    // cleanPath folds any ".." in the relative part away, so the path named in a box reads
    // plainly.
    const QString installed =
        QDir::cleanPath(programDir + u'/' + QString::fromUtf8(readmeFromProgram));
    QString readme;
    if (QFileInfo(installed).isFile()) {
        readme = installed;
    } else if (!fallback.isEmpty() && QFileInfo(fallback).isFile()) {
        readme = fallback;
    } else {
        tell(parent, text("The README was not found. It is installed with the program as:") +
                         u'\n' + QDir::toNativeSeparators(installed));
        return;
    }
    // A false return means no viewer took the file; its path is then shown so the user can open it
    // by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(readme))) {
        tell(parent, text("The README could not be opened. It is here:") + u'\n' +
                         QDir::toNativeSeparators(readme));
    }
}
