#pragma once

// Shared set-up of the scroll service tests on real applications under the
// test KWin: the window catalogue, desktop grabs, browsers with fresh
// profiles, and the service's answers waited for one at a time.

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/scrollaccessibilityservice.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace glimmora::test {

template<typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

inline QList<WindowCandidate> catalogue()
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(QStringLiteral("catalogue"));
    if (ready.isEmpty() && !ready.wait(6000))
        return {};
    return ready.first().at(1).value<QList<WindowCandidate>>();
}

// The first normal window of process `pid`, or of an application whose
// name contains `application`.
inline WindowCandidate windowOf(qint64 pid, const QString& application = QString())
{
    for (const WindowCandidate& window : catalogue()) {
        if (window.transientOverlay || window.clientGeometry.isEmpty())
            continue;
        if (window.pid == pid
            || (!application.isEmpty() && window.application.contains(application, Qt::CaseInsensitive)))
            return window;
    }
    return {};
}

// A fresh capture of the whole desktop by KWin.
inline QImage grabDesktop()
{
    KWinCaptureBackend kwin(QDBusConnection::sessionBus(), capturehelper::screenshotService());
    if (!waitFor([&] { return kwin.status().availability == 1; }))
        return {};
    QSignalSpy done(&kwin, &KWinCaptureBackend::completed);
    kwin.request(QStringLiteral("fresh"), QString(), false);
    if (done.isEmpty() && !done.wait(10000))
        return {};
    const CaptureOutcome outcome = done.first().at(1).value<CaptureOutcome>();
    if (outcome.status != CaptureStatus::Captured)
        return {};
    QImage image = outcome.image.convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1.0);
    return image;
}

inline void saveForLooking(const QImage& image, const QString& folder, const QString& name)
{
    const QString directory = QCoreApplication::applicationDirPath() + QLatin1Char('/') + folder;
    QDir().mkpath(directory);
    image.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// One answer of the service, waited for.
struct ScrollAnswer
{
    ScrollTarget target;
    double position = 0; // range: the settled value; page: the position
    double maximum = 0;
    bool end = false;
    ScrollStatus status = ScrollStatus::Failed;
    QString error;
};

class ScrollDriver
{
public:
    ScrollAccessibilityService service;

    ScrollAnswer probe(const WindowCandidate& window)
    {
        QSignalSpy spy(&service, &ScrollAccessibilityService::probed);
        service.probe(nextId(), window);
        ScrollAnswer answer;
        if (spy.isEmpty() && !spy.wait(20000))
            return answer;
        answer.target = spy.first().at(1).value<ScrollTarget>();
        answer.status = spy.first().at(2).value<ScrollStatus>();
        answer.error = spy.first().at(3).toString();
        return answer;
    }
    // Probes until a target is issued (a page becomes usable some seconds
    // after the browser showed its window).
    ScrollAnswer probeUntilIssued(const WindowCandidate& window, int timeoutMs = 40000)
    {
        ScrollAnswer answer;
        waitFor(
            [&] {
                answer = probe(window);
                if (answer.status == ScrollStatus::Success)
                    return true;
                QTest::qWait(400);
                return false;
            },
            timeoutMs);
        return answer;
    }
    ScrollAnswer setPosition(const ScrollTarget& target, double value)
    {
        QSignalSpy spy(&service, &ScrollAccessibilityService::positioned);
        service.setPosition(nextId(), target, value);
        ScrollAnswer answer;
        if (spy.isEmpty() && !spy.wait(20000))
            return answer;
        answer.position = spy.first().at(1).toDouble();
        answer.maximum = spy.first().at(2).toDouble();
        answer.status = spy.first().at(3).value<ScrollStatus>();
        answer.error = spy.first().at(4).toString();
        return answer;
    }
    ScrollAnswer command(const ScrollTarget& target, BrowserScrollCommand command)
    {
        QSignalSpy spy(&service, &ScrollAccessibilityService::browserPositioned);
        service.browserCommand(nextId(), target, command);
        ScrollAnswer answer;
        if (spy.isEmpty() && !spy.wait(20000))
            return answer;
        answer.position = spy.first().at(1).toDouble();
        answer.end = spy.first().at(2).toBool();
        answer.status = spy.first().at(3).value<ScrollStatus>();
        answer.error = spy.first().at(4).toString();
        return answer;
    }

private:
    QString nextId() { return QStringLiteral("request-%1").arg(++m_count); }
    int m_count = 0;
};

// A tall page of `sections` coloured, numbered sections inside <main>.
inline QByteArray sectionsPage(int sections, int sectionHeight)
{
    QByteArray html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                      "body{margin:0;font:28px sans-serif}"
                      "section{height:"
        + QByteArray::number(sectionHeight)
        + "px;box-sizing:border-box;padding:20px;border-bottom:4px solid #333}"
          "section:nth-child(odd){background:#f3d9c9}section:nth-child(even){background:#c9ddf3}"
          "</style></head><body><main>";
    for (int i = 0; i < sections; ++i)
        html += "<section><h2>Abschnitt " + QByteArray::number(i + 1) + "</h2></section>";
    return html + "</main></body></html>";
}

// A browser run as a Wayland client of the test KWin with a fresh profile;
// stopped with this object.
class Browser
{
public:
    ~Browser() { stop(); }

    bool startFirefox(const QString& pageFile, QString* error)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
        if (program.isEmpty()) {
            *error = QStringLiteral("firefox-esr is not installed");
            return false;
        }
        QFile prefs(m_profile.filePath(QStringLiteral("user.js")));
        if (!prefs.open(QIODevice::WriteOnly))
            return false;
        prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                    "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"datareporting.healthreport.uploadEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.enabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                    "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n"
                    "user_pref(\"browser.sessionstore.enabled\", false);\n"
                    "user_pref(\"app.update.enabled\", false);\n"
                    "user_pref(\"general.smoothScroll\", false);\n"
                    "user_pref(\"browser.tabs.warnOnClose\", false);\n");
        prefs.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("MOZ_ENABLE_WAYLAND"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), m_profile.path());
        return start(program,
                     {QStringLiteral("--no-remote"), QStringLiteral("--new-instance"), QStringLiteral("--profile"),
                      m_profile.path(), QStringLiteral("-width"), QStringLiteral("1000"), QStringLiteral("-height"),
                      QStringLiteral("700"), QUrl::fromLocalFile(pageFile).toString()},
                     environment, error);
    }

    bool startChromium(const QString& pageFile, QString* error)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (program.isEmpty()) {
            *error = QStringLiteral("chromium is not installed");
            return false;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("HOME"), m_profile.path());
        return start(program,
                     {QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=") + m_profile.path(),
                      QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                      QStringLiteral("--force-renderer-accessibility"), QStringLiteral("--ozone-platform=wayland"),
                      QStringLiteral("--password-store=basic"), QStringLiteral("--window-size=1000,700"),
                      QUrl::fromLocalFile(pageFile).toString()},
                     environment, error);
    }

    qint64 pid() const { return m_process ? m_process->processId() : 0; }

    void stop()
    {
        if (!m_process)
            return;
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

private:
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               QString* error)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(m_profile.filePath(QStringLiteral("browser.log")));
        m_process->start(program, arguments);
        if (!m_process->waitForStarted(10000)) {
            *error = m_process->errorString();
            return false;
        }
        return true;
    }

    QTemporaryDir m_profile;
    std::unique_ptr<QProcess> m_process;
};

} // namespace glimmora::test
