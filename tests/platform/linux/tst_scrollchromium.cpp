// The scroll service on a real Chromium under a real headless KWin and the
// real AT-SPI bus: a plain long page is stepped through its document's own
// scroll actions and anchor element, to its end and back, and the browser
// snapshots name Chromium's page areas.

#include "platform/linux/elementaccessibilityservice.h"
#include "scrollclients.h"

#include <QApplication>

using namespace glimmora;
using namespace glimmora::test;

namespace {

const QSize chromiumOutput(1280, 960);
// The frame ends at 1020 by 720, so it lies wholly inside the 1280 by 960 output.
const QRect browserFrame(20, 20, 1000, 700);

// A plain long page: paragraphs in the body, no layout of its own.
QByteArray plainPage()
{
    // With border-box the 160 px include the padding, so 16 paragraphs make a page 2560 px tall.
    // That is well over three times the 700 px frame, which leaves room for several steps before
    // the end.
    QByteArray html = "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                      "body{margin:0;font:24px sans-serif}p{margin:0;height:160px;padding:16px;box-sizing:border-box}"
                      "p:nth-child(odd){background:#e4efd9}"
                      "</style></head><body>";
    for (int i = 0; i < 16; ++i)
        html += "<p>Absatz " + QByteArray::number(i + 1) + "</p>";
    return html + "</body></html>";
}

} // namespace

// One browser session serves both tests: initTestCase opens it and keeps a copy of its window,
// against which the tests check areas and ids. The window must therefore stay where it was placed
// until cleanupTestCase.
class ScrollChromiumTest : public QObject
{
    Q_OBJECT

    BrowserSession m_session;
    WindowCandidate m_window;

    QImage grabWindow() const { return m_session.grabWindow(); }

private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy can only record signal arguments whose types the meta-object system knows.
        qRegisterMetaType<ScrollTarget>();
        qRegisterMetaType<ScrollStatus>();
        qRegisterMetaType<BrowserRegionSnapshots>();
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
        QString error;
        bool missing = false;
        // The first argument is false here, while the Firefox test passes true. A browser reported
        // as missing skips the whole test; any other failure to open fails it.
        if (!m_session.open(false, plainPage(), browserFrame, &error, &missing)) {
            if (missing)
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
        m_window = m_session.window;
    }

    void cleanupTestCase() { m_session.close(); }

    void pageStepsToItsEndAndBack()
    {
        ScrollDriver driver;
        const RoundTrip trip = pageRoundTrip(driver, m_window, [this] { return grabWindow(); });
        QVERIFY2(trip.failure.isEmpty(), qPrintable(trip.failure));
        const ScrollTarget& target = trip.target;
        QVERIFY(target.browser);
        QCOMPARE(target.restoreTolerance, 0);
        // One pixel of slack on each side allows for rounding at the window's edges.
        QVERIFY(m_window.clientGeometry.adjusted(-1, -1, 1, 1).contains(target.area));

        // Preload by 0.6 of the document, Next by 0.35 and 0.3 in turn.
        QVERIFY(trip.preloadEnded);
        QVERIFY(trip.nextEnded);
        QVERIFY(trip.preload.size() >= 2);
        // This also guards the at(0) and at(1) reads below.
        QVERIFY(trip.next.size() >= 3);
        // Dividing the first preload position by 0.6 gives the document height that the fractions
        // refer to. With a height of 600, preload first stops at 360, Next at 210 and then 390,
        // and the difference of 180 is 0.3 of 600.
        const double step = trip.preload.at(0) / 0.6;
        QVERIFY(std::abs(trip.next.at(1) - trip.next.at(0) - 0.3 * step) <= 2);
        QCOMPARE(trip.next.constLast(), trip.preload.constLast());
        QCOMPARE(trip.forgottenAnswer, QStringLiteral("Ungültiger Browser-Scrollauftrag."));

        // Equal lengths come first, because the loop indexes both lists with the same i.
        QCOMPARE(trip.lines.size(), trip.phases.size());
        for (qsizetype i = 0; i < trip.lines.size(); ++i) {
            QCOMPARE(trip.lines.at(i).value("phase").toString(), trip.phases.at(i));
            QCOMPARE(trip.lines.at(i).value("code").toString(), QStringLiteral("ready"));
            // Chromium's steps report no witness, whereas every step in the Firefox test has one.
            QCOMPARE(trip.lines.at(i).value("witness_present").toBool(), false);
        }
        // Entry 0 precedes the preload entries, so the index preload.size() is the last of them:
        // with four preloads, entry 4.
        QCOMPARE(trip.lines.at(trip.preload.size()).value("end").toBool(), true);
        saveForLooking(trip.before, QStringLiteral("scrollchromium"), QStringLiteral("before"));
        saveForLooking(trip.after, QStringLiteral("scrollchromium"), QStringLiteral("after"));
        // The page itself is back where it was.
        QVERIFY(!trip.before.isNull());
        // Two null images would compare equal, hence the null check before this. The match is
        // pixel for pixel, in line with the restore tolerance of 0.
        QVERIFY(trip.after == trip.before);
    }

    void snapshotsNameTheBrowser()
    {
        ElementAccessibilityService reader;
        QSignalSpy resolved(&reader, &ElementAccessibilityService::browserSnapshotResolved);
        BrowserRegionSnapshots snapshots;
        // The browser's tree may not be readable at once, so an empty answer leads to another
        // probe until the 20 s run out.
        QVERIFY(waitFor(
            [&] {
                // Clearing first makes first() below an answer that arrived during this attempt.
                resolved.clear();
                reader.probeBrowserSnapshot(QStringLiteral("snapshots"), catalogue());
                if (!resolved.wait(8000))
                    return false;
                snapshots = resolved.first().at(1).value<BrowserRegionSnapshots>();
                return !snapshots.isEmpty();
            },
            20000));
        QCOMPARE(snapshots.size(), 1);
        QCOMPARE(snapshots.first().window.id, m_window.id);
        const QList<CaptureRegionCandidate> regions = snapshots.first().regions;
        QVERIFY(!regions.isEmpty());
        QCOMPARE(regions.at(0).kind, int(CaptureRegionCandidate::WebPage));
        QVERIFY(m_window.clientGeometry.adjusted(-1, -1, 1, 1).contains(regions.at(0).rect));
        // The content area is optional here; if it is reported, it comes second, starts above the
        // page and reaches the window's bottom.
        if (regions.size() > 1) {
            QCOMPARE(regions.at(1).kind, int(CaptureRegionCandidate::BrowserContent));
            QVERIFY(regions.at(1).rect.top() < regions.at(0).rect.top());
            QVERIFY(std::abs(regions.at(1).rect.bottom() - m_window.clientGeometry.bottom()) <= 1);
        }
    }
};

GLIMMORA_KWIN_CLIENT_TEST_MAIN(ScrollChromiumTest, chromiumOutput)
#include "tst_scrollchromium.moc"
