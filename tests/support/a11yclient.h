#pragma once

// Runs the accessibility test client (a11yclient.cpp) and reads its report.

#include "support/builddirectory.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <memory>

namespace glimmora::test {

struct A11yClientReport
{
    qint64 pid = 0;
    QRect frame;
    QRect client;
    QHash<QString, QRect> widgets; // by object name, global logical
};

inline QString a11yClientProgram()
{
    return glimmora::test::buildDirectory() + QStringLiteral("/tests/support/glimmora_a11yclient");
}

inline QRect rectFromJson(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return a.size() == 4 ? QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt()) : QRect();
}

// Starts the client with `arguments` in `environment` and waits for its
// report; null when it did not report in time.
inline std::unique_ptr<QProcess> startA11yClient(const QStringList& arguments, const QProcessEnvironment& environment,
                                                 A11yClientReport* report, int timeoutMs = 20000)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(a11yClientProgram(), arguments);
    if (!process->waitForStarted(timeoutMs))
        return nullptr;
    QByteArray line;
    while (!line.endsWith('\n')) {
        if (!process->waitForReadyRead(timeoutMs))
            return nullptr;
        line += process->readAll();
    }
    const QJsonObject object = QJsonDocument::fromJson(line.trimmed()).object();
    report->pid = object.value(QStringLiteral("pid")).toInteger();
    report->frame = rectFromJson(object.value(QStringLiteral("frame")));
    report->client = rectFromJson(object.value(QStringLiteral("client")));
    const QJsonObject widgets = object.value(QStringLiteral("widgets")).toObject();
    for (auto it = widgets.begin(); it != widgets.end(); ++it)
        report->widgets.insert(it.key(), rectFromJson(it.value()));
    return process;
}

// Starts GTK 3's widget factory, the second toolkit of the element tests,
// on the GDK backend `gdkBackend`, with its settings in memory; false when
// it is not installed or did not start.
inline bool startWidgetFactory(QProcess& process, const QString& gdkBackend)
{
    const QString factory = QStandardPaths::findExecutable(QStringLiteral("gtk3-widget-factory"));
    if (factory.isEmpty())
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GDK_BACKEND"), gdkBackend);
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(factory, {});
    return process.waitForStarted();
}

inline void stopA11yClient(QProcess* process)
{
    if (!process)
        return;
    process->closeWriteChannel();
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}

} // namespace glimmora::test
