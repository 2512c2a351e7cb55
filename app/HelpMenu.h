// The window's Help menu: an About box with the program's version and where its
// settings file is, and the README. The README is looked for beside the
// installed program and, in a build tree, in the sources; a README that cannot
// be found or opened is said in a box, never passed over in silence.
#pragma once

class QMainWindow;
class QString;
class QWidget;

// Adds "&Help" to the window's menu bar.
void addHelpMenu(QMainWindow& window, const QString& settingsFilePath);

void showAbout(QWidget* parent, const QString& settingsFilePath);

// Opens <programDir>/<installed README path> if it exists, else `fallback` if
// that exists, in the desktop's viewer for the file.
void openReadme(QWidget* parent, const QString& programDir, const QString& fallback);
