// A home folder of the test's own, with the XDG folders inside it, so that a
// test never reads or writes the settings of whoever runs it.
#pragma once

#include <QString>
#include <QTemporaryDir>

class TemporaryHome {
public:
    // Points HOME and the XDG variables at a fresh temporary folder.
    TemporaryHome();
    bool isValid() const { return home_.isValid(); }
    QString path() const { return home_.path(); }
    QString filePath(const QString& name) const { return home_.filePath(name); }

private:
    QTemporaryDir home_;
};
