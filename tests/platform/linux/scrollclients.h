#pragma once

// Shared set-up of the scroll service tests on real applications under the
// test KWin: the window catalogue, desktop grabs, browsers with fresh
// profiles, and the service's answers waited for one at a time.

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/kwincapturebackend.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/scrollaccessibilityservice.h"
#include "support/atspibus.h"
#include "support/kwincompositor.h"
#include "support/picturedifference.h"
#include "support/waiting.h"
#include "support/stderrcapture.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace glimmora::test {

// KWin's window list. A failed list ends by the job's own time-out, with an
// error; the bound here only catches a hang. Given up sooner, on a loaded
// KWin, the job is dropped half-way, and the script it leaves behind holds
// up every list after it until KWin confirms it gone.
inline QList<WindowCandidate> catalogue()
{
    KWinIntegration kwin;
    QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
    kwin.requestCatalog(QStringLiteral("catalogue"));
    if (ready.isEmpty() && !ready.wait(30000))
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

// The bounding box of the pixels in which two images of one size differ.
inline QRect differingPixels(const QImage& a, const QImage& b)
{
    QRect box;
    if (a.size() != b.size())
        return QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Whether two grabs of a window are equal but for the 8 × 8 squares in its
// corners: Firefox draws its window with rounded corners, and the few
// smoothed pixels along their curves are painted a little otherwise after
// the page moved and came back, while every pixel of the page and the
// window's bars is as it was.
inline bool sameWindowContent(const QImage& a, const QImage& b)
{
    if (a.isNull() || a.size() != b.size())
        return false;
    constexpr int corner = 8;
    for (int y = 0; y < a.height(); ++y) {
        const bool cornerRow = y < corner || y >= a.height() - corner;
        for (int x = 0; x < a.width(); ++x) {
            if (cornerRow && (x < corner || x >= a.width() - corner))
                continue;
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
        }
    }
    return true;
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

// Where the page of `area` (global logical) lies in a grab of `window`'s
// client area. What a capture must leave as it found it is the page, not
// the browser's own bars: those change on their own a while after a load
// (the address gets its two shades, the tab's title settles, a notice
// animates), which a loaded machine shows between two grabs.
inline QRect pageInWindow(const QRectF& area, const WindowCandidate& window)
{
    return area.translated(-window.clientGeometry.topLeft()).toRect();
}

// One capture's worth of page commands on a browser page: Prepare,
// Preload to the end, Rewind, Next to the end, Restore.
struct RoundTrip
{
    ScrollTarget target;
    QList<double> preload;
    QList<double> next;
    bool preloadEnded = false;
    bool nextEnded = false;
    QList<QJsonObject> lines; // the scroll-motion lines, one per command
    QStringList phases;       // the command of each line
    QString failure;          // the message of a failed step; empty when all held
    QString forgottenAnswer;  // the answer to a second Restore
    QImage before;            // the page (the target's area) before Prepare
    QImage after;             // the same after Restore, once it equals `before` or time ran out
};

// Answers after which a user would try again: a call without reply, a job
// out of time, a move the page did not take or could not be seen to take,
// or an area seen to change (once, on two loaded cores, as Firefox's page
// reached its end).
inline const QStringList& slowAnswers()
{
    static const QStringList answers{
        QStringLiteral("Die Bedienungshilfe-Abfrage hat zu lange gedauert."),
        QStringLiteral("Der scrollbare Bereich hat sich geändert."),
        QStringLiteral("Die Anwendung hat die Scrollposition nicht übernommen."),
        QStringLiteral("Die Bewegung des Webseiteninhalts konnte nicht sicher gemessen werden."),
        QStringLiteral("Die Anwendung stellt keinen eindeutig steuerbaren Scrollbereich bereit.")};
    return answers;
}

inline bool slowAnswer(const ScrollAnswer& answer)
{
    return slowAnswers().contains(answer.error);
}

// A capture's message can say more around one of the answers above.
inline bool slowAnswerText(const QString& message)
{
    const QStringList& answers = slowAnswers();
    return std::any_of(answers.cbegin(), answers.cend(),
                       [&](const QString& answer) { return message.contains(answer); });
}

// Runs the commands on a fresh target of `window`. A loaded machine can
// keep a browser from answering one call within its time-out; the capture
// is then restored and taken again, up to three times, as a user would.
inline RoundTrip pageRoundTrip(ScrollDriver& driver, const WindowCandidate& window,
                               const std::function<QImage()>& grab)
{
    RoundTrip trip;
    for (int attempt = 0; attempt < 3; ++attempt) {
        trip = RoundTrip();
        const ScrollAnswer probed = driver.probeUntilIssued(window, 45000);
        if (probed.status != ScrollStatus::Success) {
            trip.failure = QStringLiteral("probe: ") + probed.error;
            return trip;
        }
        trip.target = probed.target;
        const QRect page = pageInWindow(trip.target.area, window);
        const auto grabPage = [&] {
            const QImage shown = grab();
            return shown.isNull() ? shown : shown.copy(page);
        };
        trip.before = grabPage();
        StderrCapture capture;
        ScrollAnswer answer;
        const auto run = [&](BrowserScrollCommand command, const char* phase) {
            trip.phases.append(QLatin1String(phase));
            answer = driver.command(trip.target, command);
            if (answer.status != ScrollStatus::Success && trip.failure.isEmpty())
                trip.failure = QLatin1String(phase) + QStringLiteral(": ") + answer.error;
            return answer.status == ScrollStatus::Success;
        };
        bool held = run(BrowserScrollCommand::Prepare, "prepare");
        while (held && !answer.end && trip.preload.size() < 16 && (held = run(BrowserScrollCommand::Preload, "preload")))
            trip.preload.append(answer.position);
        trip.preloadEnded = held && answer.end;
        held = held && run(BrowserScrollCommand::Rewind, "rewind");
        while (held && !answer.end && trip.next.size() < 24 && (held = run(BrowserScrollCommand::Next, "next")))
            trip.next.append(answer.position);
        trip.nextEnded = held && answer.end;
        const ScrollAnswer failed = answer;
        const bool restored = run(BrowserScrollCommand::Restore, "restore");
        if (restored)
            trip.forgottenAnswer = driver.command(trip.target, BrowserScrollCommand::Restore).error;
        for (const QByteArray& line : capture.lines()) {
            if (line.contains("\"scroll-motion\""))
                trip.lines.append(QJsonDocument::fromJson(line).object());
        }
        if (!trip.failure.isEmpty()) {
            std::fprintf(stdout, "attempt %d: %s\n%s\n", attempt + 1, qPrintable(trip.failure), capture.all().constData());
            if (slowAnswer(failed) && attempt < 2)
                continue;
            return trip;
        }
        waitFor([&] {
            trip.after = grabPage();
            return sameWindowContent(trip.after, trip.before);
        });
        return trip;
    }
    return trip;
}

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

// A page laid out the way web applications lay out theirs: a header, then
// a container holding one inner element with the sections, each kept as
// an accessible of its own by overflow: hidden.
inline QByteArray insetPage(int sections, int sectionHeight, int headerHeight)
{
    const QByteArray header = QByteArray::number(headerHeight);
    QByteArray html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                      "html{scrollbar-width:none}body{margin:0;overflow-x:hidden;font:28px sans-serif}#header{height:" + header
        + "px;overflow:hidden;background:#333;color:#fff}#content{overflow:hidden}#inner{overflow:hidden}"
          "section{height:" + QByteArray::number(sectionHeight)
        + "px;box-sizing:border-box;padding:20px;border-bottom:4px solid #333}"
          "h2{text-align:center;margin:0}";
    for (int i = 1; i <= sections; ++i)
        html += "section:nth-child(" + QByteArray::number(i) + "){background:hsl(" + QByteArray::number(i * 360 / sections)
            + ",60%,85%)}";
    html += "</style></head><body><div id=\"header\">Kopfzeile</div><div id=\"content\"><div id=\"inner\">";
    for (int i = 0; i < sections; ++i)
        html += "<section><h2>Abschnitt " + QByteArray::number(i + 1) + "</h2></section>";
    return html + "</div></div></body></html>";
}

// Sections as the page to capture, with no overlay scroll bar that would
// come and go between frames. Each section has a colour of its own and its
// heading in the middle, where the frames are matched: two colours in turn
// would repeat every two sections, and a stitcher could not tell a step
// from a fixed band there.
inline QByteArray capturePage(int sections = 10, int sectionHeight = 200)
{
    QByteArray html = sectionsPage(sections, sectionHeight);
    QByteArray style = "html{scrollbar-width:none}h2{text-align:center}";
    for (int i = 1; i <= sections; ++i)
        style += "section:nth-child(" + QByteArray::number(i) + "){background:hsl("
            + QByteArray::number(i * 360 / sections) + ",60%,85%)}";
    style += "</style>";
    html.replace("</style>", style);
    return html;
}

// Firefox's own picture of the whole page at `page`, `width` pixels wide,
// rendered headless with a fresh profile in `directory`. The event loop
// runs meanwhile, so the page may come from a server of this test.
inline QImage firefoxRendering(const QString& directory, const QUrl& page, int width)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("firefox-esr"));
    const QString png = directory + QStringLiteral("/reference.png");
    QProcess firefox;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), directory);
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    firefox.setProcessEnvironment(environment);
    firefox.setStandardOutputFile(QProcess::nullDevice());
    firefox.setStandardErrorFile(QProcess::nullDevice());
    firefox.start(program, {QStringLiteral("--headless"), QStringLiteral("--no-remote"), QStringLiteral("--profile"),
                            directory, QStringLiteral("--screenshot"), png,
                            QStringLiteral("--window-size=%1").arg(width), page.toString()});
    if (!firefox.waitForStarted(10000) || !waitFor([&] { return firefox.state() == QProcess::NotRunning; }, 90000)) {
        firefox.kill();
        firefox.waitForFinished(5000);
    }
    return QImage(png);
}

inline QImage firefoxRendering(const QString& directory, const QString& pageFile, int width)
{
    return firefoxRendering(directory, QUrl::fromLocalFile(pageFile), width);
}

// The mean difference of two images of one size and the share of their
// pixels within 16 levels.
struct PageLikeness
{
    double mean = 255;
    double close = 0;
};

// The likeness of two images of one size, each pixel's difference told by
// `distance` (row, column, both images as RGB32).
template <typename Distance>
PageLikeness likenessBy(const QImage& a, const QImage& b, Distance distance)
{
    if (a.size() != b.size())
        return {};
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    qint64 close = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const int d = distance(x, y, row, col);
            sum += d;
            close += d <= 16;
        }
    }
    const double n = double(x.width()) * x.height();
    return {sum / n, close / n};
}

inline QRgb pixelAt(const QImage& image, int row, int col)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(row))[col];
}

inline PageLikeness pageLikeness(const QImage& a, const QImage& b)
{
    return likenessBy(a, b, [](const QImage& x, const QImage& y, int row, int col) {
        return channelDistance(pixelAt(x, row, col), pixelAt(y, row, col));
    });
}

// The same likeness where each pixel may match the other image one pixel
// aside, either way: a browser places running text at fractions of a pixel
// and rounds them otherwise from one view of the page to the next, so a
// line of glyphs can come a pixel higher or lower, while a band, line or
// box doubled or missing at a join moves everything below it further.
inline PageLikeness likenessWithinAPixel(const QImage& a, const QImage& b)
{
    const auto nearest = [](const QImage& from, const QImage& in, int row, int col) {
        const QRgb p = pixelAt(from, row, col);
        int best = 255;
        for (int r = std::max(0, row - 1); r <= std::min(in.height() - 1, row + 1); ++r) {
            for (int c = std::max(0, col - 1); c <= std::min(in.width() - 1, col + 1); ++c)
                best = std::min(best, channelDistance(p, pixelAt(in, r, c)));
        }
        return best;
    };
    return likenessBy(a, b, [&](const QImage& x, const QImage& y, int row, int col) {
        return std::max(nearest(x, y, row, col), nearest(y, x, row, col));
    });
}

// A browser run as a Wayland client of the test KWin with a fresh profile;
// stopped with this object.
class Browser
{
public:
    ~Browser() { stop(); }

    bool startFirefox(const QUrl& page, QString* error)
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
                    // Scroll bars that fade out would make grabs differ by
                    // the moment they are taken.
                    "user_pref(\"widget.gtk.overlay-scrollbars.enabled\", false);\n"
                    "user_pref(\"ui.prefersReducedMotion\", 1);\n"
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
                      QStringLiteral("700"), page.toString()},
                     environment, error);
    }

    bool startChromium(const QUrl& page, QString* error)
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
                      page.toString()},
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
        // A browser that is stopped leaves files in its temporary folder
        // (Chromium its instance lock): that folder goes with the profile.
        const QString scratch = m_profile.filePath(QStringLiteral("tmp"));
        QDir().mkpath(scratch);
        QProcessEnvironment withScratch = environment;
        withScratch.insert(QStringLiteral("TMPDIR"), scratch);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(withScratch);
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

// One browser on one page, with the AT-SPI bus it registers on, shown at
// `frame` of the test KWin.
class BrowserSession
{
public:
    AtSpiLauncher launcher;
    Browser browser;
    WindowCandidate window;

    // False with `error` set when something failed; `missing` tells that
    // the browser or the bus launcher is not installed.
    bool open(bool firefox, const QByteArray& html, const QRect& frame, QString* error, bool* missing)
    {
        const QString page = m_pages.filePath(QStringLiteral("page.html"));
        QFile file(page);
        if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size()) {
            *missing = false;
            *error = QStringLiteral("the page could not be written");
            return false;
        }
        file.close();
        return open(firefox, QUrl::fromLocalFile(page), frame, error, missing);
    }
    // The same for a page at `page`, such as one of a loopback server.
    bool open(bool firefox, const QUrl& page, const QRect& frame, QString* error, bool* missing)
    {
        *missing = AtSpiLauncher::executable().isEmpty();
        if (*missing) {
            *error = QStringLiteral("at-spi-bus-launcher is not installed");
            return false;
        }
        if (!launcher.start(error))
            return false;
        const bool started = firefox ? browser.startFirefox(page, error) : browser.startChromium(page, error);
        if (!started) {
            *missing = true;
            return false;
        }
        const QString name = firefox ? QStringLiteral("firefox") : QStringLiteral("chromium");
        // A bound for a hang: on two starved cores a browser can take most
        // of a minute to show its window.
        if (!waitFor([&] { return windowOf(browser.pid(), name).pid > 0; }, 90000)) {
            *error = name + QStringLiteral(" showed no window");
            return false;
        }
        const qint64 pid = windowOf(browser.pid(), name).pid;
        if (!placeWindowUntil(pid, frame, [&] { return windowOf(pid).frameGeometry == QRectF(frame); }, error))
            return false;
        window = windowOf(pid);
        return true;
    }
    void close()
    {
        browser.stop();
        launcher.stop();
    }
    // What KWin shows of the window's client area now.
    QImage grabWindow() const { return grabDesktop().copy(window.clientGeometry.toRect()); }
    // The window made active first, once it shows the same twice: a capture
    // raises the window it steps, and a browser may paint its bars
    // otherwise while active. Null when it never holds still.
    QImage grabActiveWindow() const
    {
        QString error;
        if (!activateWindowOf(window.pid, &error))
            return {};
        QImage previous;
        QImage grab;
        const bool steady = waitFor([&] {
            grab = grabWindow();
            return !grab.isNull() && grab == std::exchange(previous, grab);
        });
        return steady ? grab : QImage();
    }

private:
    QTemporaryDir m_pages;
};

} // namespace glimmora::test
