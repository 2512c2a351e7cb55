/*
 * Runs a test action while a 5 ms timer looks for the active modal widget, records each new one it
 * finds, and hands it to the next answer in the list. Once the answers run out, it rejects the
 * modal. The timer can only fire while the action processes events, as a modal's own event loop
 * does. The answer factories return closures that click a message box button, send a key, or fill
 * in and accept a file chooser. Each closure that expects a particular kind of modal rejects any
 * other kind.
 */
#include "ModalAnswers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Copies the fields a test may check. The message box and chooser fields keep their defaults for
// any other kind of modal.
ModalSeen describe(QWidget* modal, const QWidget& window) {
    ModalSeen seen;
    seen.className = QString::fromLatin1(modal->metaObject()->className());
    seen.title = modal->windowTitle();
    seen.hasParent = modal->parentWidget() != nullptr;
    seen.windowCursor = window.cursor().shape();
    if (const auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->standardButton(box->defaultButton());
    }
    if (const auto* chooser = qobject_cast<QFileDialog*>(modal)) {
        seen.directory = chooser->directory().absolutePath();
        seen.selectedFiles = chooser->selectedFiles();
        seen.nameFilters = chooser->nameFilters();
        seen.selectedNameFilter = chooser->selectedNameFilter();
        seen.fileMode = chooser->fileMode();
        seen.options = chooser->options();
    }
    return seen;
}

// Rejecting a QDialog ends its exec loop with a rejected result; a modal that is not a dialog can
// only be closed.
void rejectModal(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

} // namespace

QList<ModalSeen> answerModals(const QWidget& window, const std::function<void()>& action,
                              std::vector<ModalAnswer> answers) {
    QList<ModalSeen> seen;
    std::size_t next = 0;
    // A guarded pointer: a new box may be built where the last one was.
    QPointer<QWidget> answered;
    QTimer poll;
    poll.setInterval(5);
    // Ticks are ignored while no modal is active or the answered one is still showing, so each
    // modal is answered only once even though the timer keeps firing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == answered) {
            return;
        }
        answered = modal;
        seen.append(describe(modal, window));
        // Answers are used in the order modals appear, and answers left over when the action
        // returns are never called.
        if (next < answers.size()) {
            answers[next++](modal);
        } else {
            rejectModal(modal);
        }
    });
    poll.start();
    action();
    poll.stop();
    return seen;
}

ModalAnswer pressButton(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A box without the asked-for button would stay open and block the test, so it is rejected
        // instead.
        if (box == nullptr || box->button(button) == nullptr) {
            rejectModal(modal);
            return;
        }
        box->button(button)->click();
    };
}

ModalAnswer pressKey(Qt::Key key) {
    return [key](QWidget* modal) { QTest::keyClick(modal, key); };
}

ModalAnswer chooseFile(const QString& path) {
    return [path](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr) {
            rejectModal(modal);
            return;
        }
        chooser->selectFile(path);
        static_cast<QDialog*>(chooser)->accept(); // public there, protected in QFileDialog
    };
}

ModalAnswer chooseFiles(const QStringList& paths) {
    return [paths](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        // The name field is found by its object name; if it is missing or no paths were given, the
        // chooser is rejected.
        auto* names = chooser == nullptr
                          ? nullptr
                          : chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (names == nullptr || paths.isEmpty()) {
            rejectModal(modal);
            return;
        }
        // The folder comes from the first path alone. For example, /a/x.txt and /a/y.txt become
        // the folder /a and the text "x.txt" "y.txt".
        chooser->setDirectory(QFileInfo(paths.front()).absolutePath());
        QStringList quoted;
        for (const QString& path : paths) {
            quoted.append(u'"' + QFileInfo(path).fileName() + u'"');
        }
        names->setText(quoted.join(u' '));
        static_cast<QDialog*>(chooser)->accept();
    };
}

ModalAnswer chooseDirectory(const QString& path) {
    return [path](QWidget* modal) {
        auto* chooser = qobject_cast<QFileDialog*>(modal);
        if (chooser == nullptr) {
            rejectModal(modal);
            return;
        }
        // Only the folder is set; nothing inside it is selected before accepting.
        chooser->setDirectory(path);
        static_cast<QDialog*>(chooser)->accept();
    };
}

ModalAnswer cancel() {
    return [](QWidget* modal) { rejectModal(modal); };
}
