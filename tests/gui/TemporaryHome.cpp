/*
 * Points HOME and the XDG data, config, cache and runtime variables at folders inside a temporary
 * directory owned by the object. If that directory could not be made, it leaves the environment
 * unchanged. Only the runtime folder is created here.
 */
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

TemporaryHome::TemporaryHome() {
    if (!home_.isValid()) {
        return;
    }
    // encodeName gives the bytes in the local file name encoding, which qputenv takes.
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home_.filePath(QStringLiteral("cache"))));
    // The runtime folder must exist and be the user's alone, or Qt warns.
    const QString runtime = home_.filePath(QStringLiteral("runtime"));
    QDir().mkdir(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}
