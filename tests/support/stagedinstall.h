#pragma once

#include <QString>
#include <QTemporaryDir>

namespace glimmora::test {

// The build tree installed into a throw-away root with `cmake --install`'s
// own script, so a test can run the program as it is laid out on a user's
// system: helpers, helper scripts and media tools beside it under
// <root>/usr/lib/glimmora.
class StagedInstall
{
public:
    // Runs the install script; false with the reason in `error`.
    bool install(QString* error = nullptr);

    bool isInstalled() const { return m_installed; }
    QString root() const { return m_root.path(); }
    // <root>/usr/bin/glimmora once installed.
    QString program() const;
    // <root>/usr/lib/glimmora/<name>.
    QString privateFile(const QString& name) const;

private:
    QTemporaryDir m_root;
    bool m_installed = false;
};

} // namespace glimmora::test
