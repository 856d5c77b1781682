// The KWin bridge on the real KWin of the machine, KWin 5.27 on Debian 12
// and KWin 6.3 on Debian 13: each job runs its script in KWin's own engine,
// in that KWin's dialect, and what it reports is checked against what KWin
// itself lists. The test program is a client of that KWin. So is the screen
// recorder's pointer sampler, the frame source's own script in that engine.

#include "platform/linux/helpers/framesnarepointer.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/kwinintegration_p.h"
#include "platform/linux/kwinscripts.h"
#include "support/fakeinput.h"
#include "support/kwincompositor.h"
#include "support/kwinwindows.h"
#include "support/stderrcapture.h"
#include "support/waiting.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize outputSize(1024, 768);
const QSize patternSize(320, 200);

class Plain : public QWidget
{
public:
    explicit Plain(const QString& title)
    {
        setWindowTitle(title);
        resize(300, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(30, 60, 90)); }
};

KWinWindow kwinWindowTitled(const QString& caption)
{
    for (const KWinWindow& w : kwinWindows()) {
        if (w.caption == caption)
            return w;
    }
    return {};
}

// Stops the KWin of this session for 5 s, as a busy machine can hold it,
// with `begin` called once it stands still; what `begin` returns.
bool whileKWinStalls(const std::function<bool()>& begin)
{
    const uint kwin = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.kde.KWin"));
    if (kwin == 0 || ::kill(pid_t(kwin), SIGSTOP) != 0)
        return false;
    const auto resume = qScopeGuard([&] { ::kill(pid_t(kwin), SIGCONT); });
    const bool begun = begin();
    // The stall itself is what is tested: nothing to wait for.
    QTest::qWait(5000);
    return begun;
}

// A look at KWin's windows is a script run of its own; a KWin working off
// a loaded machine's backlog can take seconds for each. A bound for a hang.
template<typename Predicate>
bool kwinShows(Predicate done)
{
    return waitFor(done, 60000);
}

} // namespace

class TestKWinBridge : public QObject
{
    Q_OBJECT

private:
    PatternWindows m_windows;
    qint64 m_pattern = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        QString error;
        m_pattern = m_windows.show(patternSize, &error, 20000);
        QVERIFY2(m_pattern > 0, qPrintable(error));
        QVERIFY(kwinShows([&] { return kwinWindowOfProcess(m_pattern).frame.size() == patternSize; }));
    }

    void catalogueListsTheWindowsKWinHas_data()
    {
        QTest::addColumn<bool>("numberTaken");
        QTest::addColumn<bool>("stalled");
        QTest::newRow("plain") << false << false;
        QTest::newRow("its script's number held by another program's script") << true << false;
        QTest::newRow("KWin stalled for 5 s while it loads the script") << false << true;
    }

    // The catalogue lists another program's window as KWin has it, with the
    // workspace and the pointer; also where KWin gave its script the number
    // of another one, and from a KWin that answers late, once it answers.
    void catalogueListsTheWindowsKWinHas()
    {
        QFETCH(bool, numberTaken);
        QFETCH(bool, stalled);
        HeldScriptNumber other;
        QString error;
        if (numberTaken)
            QVERIFY2(other.hold(&error), qPrintable(error));
        // After the stall a KWin on loaded cores works off its backlog
        // before it loads the script; the job's time-out is a bound for a
        // hang here, as in the layout's stall below.
        if (stalled)
            detail::setKWinJobTimeoutForTesting(60000);
        const auto restore = qScopeGuard([] { detail::setKWinJobTimeoutForTesting(15000); });
        KWinIntegration kwin;
        QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
        if (stalled) {
            // The bus answers the job's first questions; KWin holds the load.
            QVERIFY(whileKWinStalls([&] {
                kwin.requestCatalog(QStringLiteral("catalogue"));
                return true;
            }));
        } else {
            kwin.requestCatalog(QStringLiteral("catalogue"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 90000);
        QCOMPARE(ready.first().at(0).toString(), QStringLiteral("catalogue"));
        QCOMPARE(ready.first().at(4).toString(), QString());
        const auto windows = ready.first().at(1).value<QList<WindowCandidate>>();
        const QRect workspace = ready.first().at(2).toRect();
        QCOMPARE(workspace, QGuiApplication::primaryScreen()->geometry());
        QVERIFY(workspace.contains(ready.first().at(3).toPointF().toPoint()));

        const KWinWindow listed = kwinWindowOfProcess(m_pattern);
        const WindowCandidate* found = nullptr;
        for (const WindowCandidate& candidate : windows) {
            if (candidate.pid == m_pattern)
                found = &candidate;
        }
        QVERIFY2(found, qPrintable(QStringLiteral("%1 windows, none of process %2").arg(windows.size()).arg(m_pattern)));
        QVERIFY(!QUuid::fromString(found->id).isNull());
        QCOMPARE(found->frameGeometry.toRect(), listed.frame);
        QCOMPARE(found->clientGeometry.size().toSize(), patternSize);
        QCOMPARE(found->scale, 1.0);
        QVERIFY(!found->transientOverlay);
    }

    // Raising another program's window by its catalogue id puts it on top
    // of KWin's stacking order and reports its frame.
    void raiseTakesTheWindowToTheTop()
    {
        Plain cover(QStringLiteral("Bridge cover"));
        cover.show();
        QVERIFY(kwinShows([&] { return kwinWindowTitled(cover.windowTitle()).stacking > kwinWindowOfProcess(m_pattern).stacking; }));

        KWinIntegration kwin;
        QSignalSpy catalogue(&kwin, &KWinIntegration::catalogReady);
        kwin.requestCatalog(QStringLiteral("ids"));
        QVERIFY(catalogue.wait(60000));
        QString id;
        for (const WindowCandidate& candidate : catalogue.first().at(1).value<QList<WindowCandidate>>()) {
            if (candidate.pid == m_pattern)
                id = candidate.id;
        }
        QVERIFY(!id.isEmpty());

        QSignalSpy raised(&kwin, &KWinIntegration::windowRaised);
        kwin.requestRaiseWindow(QStringLiteral("raise"), id);
        QVERIFY(raised.wait(60000));
        QCOMPARE(raised.first().at(2).toString(), QString());
        QCOMPARE(raised.first().at(1).toRectF().toRect(), kwinWindowOfProcess(m_pattern).frame);
        QVERIFY(kwinShows([&] { return kwinWindowOfProcess(m_pattern).stacking > kwinWindowTitled(cover.windowTitle()).stacking; }));

        // An id KWin does not know is an error, not a success.
        raised.clear();
        kwin.requestRaiseWindow(QStringLiteral("unknown"), QUuid::createUuid().toString());
        QVERIFY(raised.wait(60000));
        QVERIFY(!raised.first().at(2).toString().isEmpty());
    }

    // The program's own window is activated and pinned above the others.
    void ownWindowIsActivatedAndPinned()
    {
        Plain own(QStringLiteral("Bridge own window"));
        own.show();
        QVERIFY(kwinShows([&] { return !kwinWindowTitled(own.windowTitle()).caption.isEmpty(); }));
        QString error;
        QVERIFY2(activateWindowOf(m_pattern, &error), qPrintable(error));
        QVERIFY(kwinShows([&] { return kwinWindowOfProcess(m_pattern).active; }));

        KWinIntegration kwin;
        QSignalSpy activated(&kwin, &KWinIntegration::activationFinished);
        kwin.requestActivateOwnWindow();
        QVERIFY(activated.wait(60000));
        QCOMPARE(activated.first().at(1).toString(), QString());
        QVERIFY(activated.first().at(0).toBool());
        QVERIFY(kwinShows([&] { return kwinWindowTitled(own.windowTitle()).active; }));

        QSignalSpy pinned(&kwin, &KWinIntegration::ownWindowPinned);
        kwin.start(QStringLiteral("pin"), KWinIntegration::PinOwnWindow, own.windowTitle(), QRect());
        QVERIFY(pinned.wait(60000));
        QCOMPARE(pinned.first().at(1).toString(), QString());
        QVERIFY(kwinShows([&] { return kwinWindowTitled(own.windowTitle()).keepAbove; }));
    }

    // The layout fingerprint names the outputs as KWin has them and stays
    // the same while nothing changes.
    void layoutIsKWinsOutputs()
    {
        KWinIntegration kwin;
        QSignalSpy layout(&kwin, &KWinIntegration::layoutReady);
        QSignalSpy outputs(&kwin, &KWinIntegration::outputLayoutReady);
        kwin.requestLayoutFingerprint(QStringLiteral("first"));
        QVERIFY(layout.wait(60000));
        QCOMPARE(layout.first().at(2).toString(), QString());
        const QString fingerprint = layout.first().at(1).toString();
        QVERIFY(!fingerprint.isEmpty());
        QCOMPARE(outputs.size(), 1);
        QCOMPARE(outputs.first().at(2).toString(), QString());
        const QJsonArray listed = outputs.first().at(1).toJsonArray();
        QCOMPARE(listed.size(), QGuiApplication::screens().size());
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QJsonObject output = listed.first().toObject();
        QCOMPARE(output.value(QLatin1String("name")).toString(), screen->name());
        const QJsonArray frame = output.value(QLatin1String("rect")).toArray();
        QCOMPARE(QRect(frame.at(0).toInt(), frame.at(1).toInt(), frame.at(2).toInt(), frame.at(3).toInt()),
                 screen->geometry());
        QCOMPARE(output.value(QLatin1String("scale")).toDouble(), screen->devicePixelRatio());
        kwin.requestLayoutFingerprint(QStringLiteral("again"));
        QVERIFY(layout.wait(60000));
        QCOMPARE(layout.last().at(1).toString(), fingerprint);
    }
    // KWin stops just as it is asked to unload a job's script, as a busy
    // machine can hold it, and stays stopped while the queue looks twice
    // whether the script is gone: the screen layout asked for meanwhile
    // waits, and comes once KWin answers again. On two loaded cores a
    // capture failed when that job was given up at the second look.
    void layoutWaitsOutAKWinStalledPastTwoLooks()
    {
        // Shorter looks than the program's. The job's own time-out is a
        // bound for a hang here: after the stall a loaded KWin works off
        // its backlog before it loads the job's script, which took longer
        // than the program's 15 s with sixteen tests on eight busy cores,
        // and longer than 60 s with four tests on two.
        detail::setKWinUnloadConfirmForTesting(1500);
        detail::setKWinJobTimeoutForTesting(120000);
        const auto restore = qScopeGuard([] {
            detail::setKWinUnloadConfirmForTesting(6000);
            detail::setKWinJobTimeoutForTesting(15000);
        });
        const uint kwin = QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.kde.KWin"));
        QVERIFY(kwin != 0);
        bool stopped = false;
        const auto resume = qScopeGuard([&] {
            if (stopped)
                ::kill(pid_t(kwin), SIGCONT);
        });
        KWinIntegration first;
        KWinIntegration second;
        QSignalSpy firstLayout(&first, &KWinIntegration::layoutReady);
        QSignalSpy secondLayout(&second, &KWinIntegration::layoutReady);
        // Right as the answer comes, with the unload already on its way.
        connect(&first, &KWinIntegration::layoutReady, this,
                [&] { stopped = stopped || ::kill(pid_t(kwin), SIGSTOP) == 0; }, Qt::DirectConnection);
        test::StderrCapture capture;
        const auto looksMissed = [&] {
            return capture.lines().count(
                "{\"event\":\"capture-diagnostic\",\"reason\":\"kwin_script_cleanup_unconfirmed\"}");
        };
        first.requestLayoutFingerprint(QStringLiteral("first"));
        QVERIFY(firstLayout.wait(60000));
        QCOMPARE(firstLayout.first().at(2).toString(), QString());
        QVERIFY(stopped);
        second.requestLayoutFingerprint(QStringLiteral("second"));
        // Mostly the stall meets the queue's looks. Where KWin confirmed the
        // first script gone just before it stopped (seen once in a CI run: no
        // look missed in 60 s), it meets the second job's load instead, and
        // the layout has to wait all the same; the stall ends after 30 s then.
        waitFor([&] { return looksMissed() >= 2 || !secondLayout.isEmpty(); }, 30000);
        qInfo("looks missed while KWin was stopped: %lld", qint64(looksMissed()));
        ::kill(pid_t(kwin), SIGCONT);
        stopped = false;
        // The short looks were for the stall. A KWin that works off its
        // backlog on busy cores can answer each look later than 1.5 s, and
        // the queue would then never open; it gets the program's time again.
        detail::setKWinUnloadConfirmForTesting(6000);
        QVERIFY(waitFor([&] { return !secondLayout.isEmpty(); }, 130000));
        QCOMPARE(secondLayout.first().at(2).toString(), QString());
        QCOMPARE(secondLayout.first().at(1).toString(), firstLayout.first().at(1).toString());
    }

    // One of the program's own surfaces (here the recording corners' kind)
    // is left out of KWin's screenshots and casts where KWin has that
    // setting; where it has none the bridge says it could not. A frame of
    // no surface of ours, another program's window among them, is left as
    // it is.
    void ownSurfaceIsLeftOutOfCaptures()
    {
        Plain corners(QString::fromLatin1(kwinscript::surfaceMarker) + QStringLiteral("corners"));
        corners.show();
        KWinWindow listed;
        QVERIFY(kwinShows([&] {
            listed = kwinWindowTitled(corners.windowTitle());
            return listed.frame.size() == corners.size();
        }));
        const KWinWindow pattern = kwinWindowOfProcess(m_pattern);
        QVERIFY(pattern.frame.isValid());

        KWinIntegration kwin;
        QSignalSpy excluded(&kwin, &KWinIntegration::recordingCornersExcluded);
        kwin.start(QStringLiteral("other"), KWinIntegration::ExcludeFromCapture, QString(), pattern.frame);
        QVERIFY(excluded.wait(60000));
        QCOMPARE(excluded.last().at(0).toString(), QStringLiteral("other"));
        QCOMPARE(excluded.last().at(1).toBool(), false);
        QCOMPARE(kwinWindowOfProcess(m_pattern).excludeFromCapture.value_or(false), false);

        kwin.start(QStringLiteral("corners"), KWinIntegration::ExcludeFromCapture, QString(), listed.frame);
        QVERIFY(excluded.wait(60000));
        QCOMPARE(excluded.last().at(0).toString(), QStringLiteral("corners"));
        const KWinWindow after = kwinWindowTitled(corners.windowTitle());
        if (!after.excludeFromCapture) {
            QCOMPARE(excluded.last().at(1).toBool(), false);
            qInfo("this KWin cannot leave a window out of its captures");
            return;
        }
        QVERIFY(excluded.last().at(1).toBool());
        QCOMPARE(*after.excludeFromCapture, true);
        QCOMPARE(kwinWindowOfProcess(m_pattern).excludeFromCapture.value_or(false), false);
    }

    // Whether KWin stalls, as a busy machine has it, for longer than a call
    // to it used to wait, while the sampler starts.
    void pointerSamplerHearsThePointer_data()
    {
        QTest::addColumn<QString>("kwin");
        QTest::newRow("KWin answering at once") << "answering";
        QTest::newRow("KWin stalled for 5 s") << "stalled";
        QTest::newRow("the sampler's script number held by another script") << "number taken";
    }

    // The recorder's pointer sampler hears each move of the pointer from
    // KWin and writes it as one line: the wall-clock time, the position in
    // the frame's pixels, and whether it is on the recorded area; from a
    // KWin that answers late, from when it answers.
    void pointerSamplerHearsThePointer()
    {
        QFETCH(QString, kwin);
        const bool stalled = kwin == QLatin1String("stalled");
        FakeInput input;
        QString error;
        QVERIFY2(input.startInThisSession(&error), qPrintable(error));
        QVERIFY(input.move(QPoint(10, 10)));
        int pipe[2] = {-1, -1};
        QVERIFY(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) == 0);
        const auto closePipe = qScopeGuard([&] {
            ::close(pipe[0]);
            ::close(pipe[1]);
        });
        framesnare::AreaArguments arguments;
        arguments.area = QRect(100, 100, 400, 300);
        arguments.frameSize = QSize(800, 600);
        arguments.framesPerSecond = 30;
        arguments.pointerFd = pipe[1];

        QByteArray written;
        const auto lines = [&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
                written.append(buffer, n);
            return written.split('\n');
        };
        HeldScriptNumber other;
        if (kwin == QLatin1String("number taken"))
            QVERIFY2(other.hold(&error), qPrintable(error));

        const double before = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        framesnare::PointerSampler sampler(arguments);
        if (stalled) {
            QVERIFY(whileKWinStalls([&] { return sampler.start(); }));
        } else {
            QVERIFY(sampler.start());
        }
        // The first frame waits for the pointer's place, which the script
        // tells as soon as it runs: (10, 10) is off the area.
        sampler.waitForFirstPosition(60000, [] { return false; });
        QVERIFY2(lines().constFirst().endsWith(" -180.00 -180.00 0"), written.constData());
        struct Move
        {
            QPoint to;
            QByteArray seen;
        };
        const QList<Move> moves{{QPoint(150, 120), "100.00 40.00 1"},
                                {QPoint(450, 380), "700.00 560.00 1"},
                                {QPoint(700, 50), "1200.00 -100.00 0"}};
        for (const Move& move : moves) {
            QVERIFY(input.move(move.to));
            QVERIFY2(kwinShows([&] {
                         const QList<QByteArray> all = lines();
                         return std::any_of(all.cbegin(), all.cend(),
                                            [&](const QByteArray& line) { return line.endsWith(QByteArray(" " + move.seen)); });
                     }),
                     written.constData());
        }
        const double after = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        for (const QByteArray& line : lines()) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split(' ');
            QCOMPARE(fields.size(), 4);
            bool ok = false;
            const double time = fields.at(0).toDouble(&ok);
            QVERIFY2(ok && time >= before - 0.01 && time <= after + 0.01, line.constData());
        }
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(TestKWinBridge, outputSize)

#include "tst_kwinbridge.moc"
