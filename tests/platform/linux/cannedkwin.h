#pragma once

// A fake KWin scripting service on the private bus that answers every job
// with the next canned payload instead of running the script. The scripts'
// own logic is tested elsewhere; this is for code that only needs a job's
// answer, and to see which jobs were started.

#include "support/fakedbus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <QTimer>

#include <memory>

namespace glimmora::test {

struct CannedKWinState
{
    mutable QMutex mutex;
    QStringList payloads;   // answered in turn; when used up: {"error":true}
    QStringList scripts;    // text of every loaded job script, in order
    int placers = 0;        // surface placers loaded (resident, not jobs)
    // What a placer reports first; empty: nothing, as a KWin that hangs.
    QString placerReport = QStringLiteral(R"({"kind":"areas","outputs":[{"name":"fake","rect":[0,0,1024,768],"area":null}]})");
    int placerReportDelayMs = 0; // how long a placer takes to report, as a busy KWin
    QSet<QString> loaded;
    bool silent = false;    // loads scripts but never answers
};

class CannedKWinScript : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

public:
    CannedKWinScript(std::shared_ptr<CannedKWinState> state, QString script)
        : m_state(std::move(state)), m_script(std::move(script)) {}

public Q_SLOTS:
    void run()
    {
        // The surface placer stays loaded and reports the outputs' free
        // areas first; one output without panels will do.
        static const QRegularExpression placer(QStringLiteral(
            "destination=\"([^\"]*)\",callbackPath=\"([^\"]*)\",runToken=\"([^\"]*)\""));
        const QRegularExpressionMatch resident = placer.match(m_script);
        if (resident.hasMatch()) {
            QString text;
            int delayMs = 0;
            {
                QMutexLocker lock(&m_state->mutex);
                text = m_state->placerReport;
                delayMs = m_state->placerReportDelayMs;
            }
            if (text.isEmpty())
                return;
            QDBusMessage report = QDBusMessage::createMethodCall(resident.captured(1), resident.captured(2),
                                                                 QStringLiteral("org.glimmora.KWinSurfaces"),
                                                                 QStringLiteral("deliver"));
            report << resident.captured(3) << text;
            QTimer::singleShot(delayMs, this, [bus = connection(), report] { bus.send(report); });
            return;
        }
        // callDBus("<bus>","<path>","<interface>","deliver","<token>",…)
        static const QRegularExpression target(
            QStringLiteral("callDBus\\(\"([^\"]*)\",\"([^\"]*)\",\"([^\"]*)\",\"deliver\",\"([^\"]*)\""));
        const QRegularExpressionMatch match = target.match(m_script);
        if (!match.hasMatch())
            return;
        QString payload = QStringLiteral("{\"error\":true}");
        {
            QMutexLocker lock(&m_state->mutex);
            if (m_state->silent)
                return;
            if (!m_state->payloads.isEmpty())
                payload = m_state->payloads.takeFirst();
        }
        QDBusMessage deliver = QDBusMessage::createMethodCall(match.captured(1), match.captured(2),
                                                              match.captured(3), QStringLiteral("deliver"));
        deliver << match.captured(4) << payload;
        connection().send(deliver);
    }

private:
    std::shared_ptr<CannedKWinState> m_state;
    QString m_script;
};

class CannedKWinScripting : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    explicit CannedKWinScripting(std::shared_ptr<CannedKWinState> state) : m_state(std::move(state)) {}

public Q_SLOTS:
    int loadScript(const QString& path, const QString& plugin)
    {
        QFile file(path);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        int id = 0;
        {
            QMutexLocker lock(&m_state->mutex);
            id = int(m_state->scripts.size()) + m_state->placers;
            if (text.contains(QLatin1String("org.glimmora.KWinSurfaces")))
                ++m_state->placers;
            else
                m_state->scripts.append(text);
            m_state->loaded.insert(plugin);
        }
        auto* script = new CannedKWinScript(m_state, text);
        script->setParent(this);
        connection().registerObject(QStringLiteral("/Scripting/Script") + QString::number(id), script,
                                    QDBusConnection::ExportAllSlots);
        return id;
    }
    bool unloadScript(const QString& plugin)
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->loaded.remove(plugin);
    }
    bool isScriptLoaded(const QString& plugin)
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->loaded.contains(plugin);
    }

private:
    std::shared_ptr<CannedKWinState> m_state;
};

struct CannedKWin
{
    std::shared_ptr<CannedKWinState> state = std::make_shared<CannedKWinState>();
    FakeDBusService service{QStringLiteral("org.kde.KWin")};

    CannedKWin()
    {
        if (!service.isValid()
            || !service.addObject(QStringLiteral("/Scripting"), new CannedKWinScripting(state),
                                  QDBusConnection::ExportAllSlots))
            qFatal("cannot start the fake KWin");
    }
    void answer(const QStringList& payloads)
    {
        QMutexLocker lock(&state->mutex);
        state->payloads = payloads;
    }
    QStringList scripts() const
    {
        QMutexLocker lock(&state->mutex);
        return state->scripts;
    }
    void reportFromPlacers(const QString& text)
    {
        QMutexLocker lock(&state->mutex);
        state->placerReport = text;
    }
    void delayPlacerReports(int ms)
    {
        QMutexLocker lock(&state->mutex);
        state->placerReportDelayMs = ms;
    }
    int placers() const
    {
        QMutexLocker lock(&state->mutex);
        return state->placers;
    }
};

} // namespace glimmora::test
