// Answers the modal boxes and choosers that one window action opens, in the
// order they appear, and records what each showed. A modal without an answer
// left is rejected so that a test never hangs; it still shows in the record.
#pragma once

#include <functional>
#include <vector>

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

struct ModalSeen {
    QString className;
    QString title;
    bool hasParent = false;
    Qt::CursorShape windowCursor = Qt::ArrowCursor; // the main window's, while open
    // Message boxes.
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Choosers.
    QString directory;
    QStringList selectedFiles;
    QStringList nameFilters;
    QString selectedNameFilter;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::Options options;
};

using ModalAnswer = std::function<void(QWidget*)>;

// Runs `action`, answering each modal that becomes active with the next answer.
QList<ModalSeen> answerModals(const QWidget& window, const std::function<void()>& action,
                              std::vector<ModalAnswer> answers);

ModalAnswer pressButton(QMessageBox::StandardButton button);
ModalAnswer pressKey(Qt::Key key);
ModalAnswer chooseFile(const QString& path);
// Several files of one folder, typed into the chooser's name field as a user would.
ModalAnswer chooseFiles(const QStringList& paths);
ModalAnswer chooseDirectory(const QString& path);
ModalAnswer cancel();
