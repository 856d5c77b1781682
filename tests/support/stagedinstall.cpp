/*
 * Runs the build tree's CMake install script into a temporary root and hands out paths below that
 * root. The paths are joined without looking at the disk, so they lead to installed files only
 * after install() has returned true.
 */
#include "support/stagedinstall.h"

#include "support/builddirectory.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace glimmora::test {

bool StagedInstall::install(QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_root.isValid())
        return fail(QStringLiteral("no staging directory: %1").arg(m_root.errorString()));
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the absolute prefix, so /usr/bin lands in usr/bin below the
    // root and the system's own /usr stays untouched.
    environment.insert(QStringLiteral("DESTDIR"), m_root.path());
    script.setProcessEnvironment(environment);
    // readAll() below reads standard output alone; merging brings the script's error messages into
    // the reported reason.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(GLIMMORA_CMAKE_COMMAND),
                 {QStringLiteral("-DCMAKE_INSTALL_PREFIX=/usr"), QStringLiteral("-P"),
                  glimmora::test::buildDirectory() + QStringLiteral("/cmake_install.cmake")});
    if (!script.waitForFinished(120000)) {
        script.kill();
        // Waits for the killed script to end, so it no longer writes into the root after the
        // return.
        script.waitForFinished();
        return fail(QStringLiteral("the install script did not finish within 120 s"));
    }
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return fail(QString::fromLocal8Bit(script.readAll()));
    m_installed = true;
    return true;
}

QString StagedInstall::program() const
{
    return m_root.filePath(QStringLiteral("usr/bin/glimmora"));
}

QString StagedInstall::privateFile(const QString& name) const
{
    return m_root.filePath(QStringLiteral("usr/lib/glimmora/") + name);
}

} // namespace glimmora::test
