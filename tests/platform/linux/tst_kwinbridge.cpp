// The KWin bridge on the real KWin of the machine, KWin 5.27 on Debian 12
// and KWin 6.3 on Debian 13: each job runs its script in KWin's own engine,
// in that KWin's dialect, and what it reports is checked against what KWin
// itself lists. The test program is a client of that KWin.

#include "platform/linux/kwinintegration.h"
#include "support/kwincompositor.h"
#include "support/kwinwindows.h"
#include "support/waiting.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <QWidget>
#include <QWindow>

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
        QVERIFY(waitFor([&] { return kwinWindowOfProcess(m_pattern).frame.size() == patternSize; }));
    }

    // The catalogue lists another program's window as KWin has it, with the
    // workspace and the pointer.
    void catalogueListsTheWindowsKWinHas()
    {
        KWinIntegration kwin;
        QSignalSpy ready(&kwin, &KWinIntegration::catalogReady);
        kwin.requestCatalog(QStringLiteral("catalogue"));
        QVERIFY(ready.wait(20000));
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
        QVERIFY(waitFor([&] { return kwinWindowTitled(cover.windowTitle()).stacking > kwinWindowOfProcess(m_pattern).stacking; }));

        KWinIntegration kwin;
        QSignalSpy catalogue(&kwin, &KWinIntegration::catalogReady);
        kwin.requestCatalog(QStringLiteral("ids"));
        QVERIFY(catalogue.wait(20000));
        QString id;
        for (const WindowCandidate& candidate : catalogue.first().at(1).value<QList<WindowCandidate>>()) {
            if (candidate.pid == m_pattern)
                id = candidate.id;
        }
        QVERIFY(!id.isEmpty());

        QSignalSpy raised(&kwin, &KWinIntegration::windowRaised);
        kwin.requestRaiseWindow(QStringLiteral("raise"), id);
        QVERIFY(raised.wait(20000));
        QCOMPARE(raised.first().at(2).toString(), QString());
        QCOMPARE(raised.first().at(1).toRectF().toRect(), kwinWindowOfProcess(m_pattern).frame);
        QVERIFY(waitFor([&] { return kwinWindowOfProcess(m_pattern).stacking > kwinWindowTitled(cover.windowTitle()).stacking; }));

        // An id KWin does not know is an error, not a success.
        raised.clear();
        kwin.requestRaiseWindow(QStringLiteral("unknown"), QUuid::createUuid().toString());
        QVERIFY(raised.wait(20000));
        QVERIFY(!raised.first().at(2).toString().isEmpty());
    }

    // The program's own window is activated and pinned above the others.
    void ownWindowIsActivatedAndPinned()
    {
        Plain own(QStringLiteral("Bridge own window"));
        own.show();
        QVERIFY(waitFor([&] { return !kwinWindowTitled(own.windowTitle()).caption.isEmpty(); }));
        QString error;
        QVERIFY2(activateWindowOf(m_pattern, &error), qPrintable(error));
        QVERIFY(waitFor([&] { return kwinWindowOfProcess(m_pattern).active; }));

        KWinIntegration kwin;
        QSignalSpy activated(&kwin, &KWinIntegration::activationFinished);
        kwin.requestActivateOwnWindow();
        QVERIFY(activated.wait(20000));
        QCOMPARE(activated.first().at(1).toString(), QString());
        QVERIFY(activated.first().at(0).toBool());
        QVERIFY(waitFor([&] { return kwinWindowTitled(own.windowTitle()).active; }));

        QSignalSpy pinned(&kwin, &KWinIntegration::ownWindowPinned);
        kwin.start(QStringLiteral("pin"), KWinIntegration::PinOwnWindow, own.windowTitle(), QRect());
        QVERIFY(pinned.wait(20000));
        QCOMPARE(pinned.first().at(1).toString(), QString());
        QVERIFY(waitFor([&] { return kwinWindowTitled(own.windowTitle()).keepAbove; }));
    }

    // The layout fingerprint names the outputs as KWin has them and stays
    // the same while nothing changes.
    void layoutIsKWinsOutputs()
    {
        KWinIntegration kwin;
        QSignalSpy layout(&kwin, &KWinIntegration::layoutReady);
        QSignalSpy outputs(&kwin, &KWinIntegration::outputLayoutReady);
        kwin.requestLayoutFingerprint(QStringLiteral("first"));
        QVERIFY(layout.wait(20000));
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
        QVERIFY(layout.wait(20000));
        QCOMPARE(layout.last().at(1).toString(), fingerprint);
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(TestKWinBridge, outputSize)

#include "tst_kwinbridge.moc"
