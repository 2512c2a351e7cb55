// zkvlogreader: opens the one window and runs until it is closed. Only Qt's own
// command-line options are read.
#include "MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <QSize>
#include <QString>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);

    QIcon icon;
    icon.addFile(QStringLiteral(":/graphics/icon_016x016.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/graphics/icon_032x032.png"), QSize(32, 32));
    QApplication::setWindowIcon(icon);

    MainWindow window(nullptr, true);
    window.show();
    return QApplication::exec();
}
