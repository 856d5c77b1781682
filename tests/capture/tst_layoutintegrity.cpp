// The texts a capture compares screens by, and its diagnostic lines.

#include "capture/layoutintegrity.h"

#include "support/testsession.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

using namespace glimmora;

namespace {

// Runs `write` with standard error going to a file and returns what it wrote.
template<typename Write>
QByteArray stderrOf(Write write)
{
    // The destructor closes and removes the file, so the text has to be read out before the
    // function returns.
    QTemporaryFile file;
    if (!file.open())
        return {};
    // Text still waiting in the stdio buffer belongs to the old destination. Flushing first keeps
    // it out of the captured bytes.
    std::fflush(stderr);
    // The duplicate holds on to the original standard error while descriptor 2 points at the file.
    // Without it there would be nothing to switch back to, and later test output would keep going
    // into the file.
    const int saved = ::dup(2);
    ::dup2(file.handle(), 2);
    // Whatever this leaves in the stdio buffer is flushed before descriptor 2 is switched back, or
    // it would reach the real standard error and be absent from the result.
    write();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    // Descriptor 2 was a duplicate of the file's handle and shared its offset, so the writes moved
    // the position to the end. Reading has to begin from the start again.
    file.seek(0);
    return file.readAll();
}

} // namespace

// Test columns store their values by meta type, so the list type is declared here for addColumn()
// and QFETCH.
Q_DECLARE_METATYPE(QList<glimmora::CaptureScreen>)

class LayoutIntegrityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutText_data()
    {
        QTest::addColumn<QList<CaptureScreen>>("screens");
        QTest::addColumn<bool>("withIds");
        QTest::addColumn<QString>("text");

        // The three rectangles touch without overlapping: the laptop spans -1920 to 0, this one 0
        // to 2560, the television starts at 2560. The negative x checks that a sign survives in
        // the text.
        const CaptureScreen wide{QStringLiteral("DP-1"), QRect(0, 0, 2560, 1440), QStringLiteral("55d0")};
        const CaptureScreen laptop{QStringLiteral("eDP-1"), QRect(-1920, 0, 1920, 1200), QStringLiteral("77a0")};
        const CaptureScreen tv{QStringLiteral("HDMI-A-1"), QRect(2560, 0, 1920, 1080), QStringLiteral("99f0")};

        // Without identities the screenId key stays and its value is empty, so both forms have the
        // same shape.
        QTest::newRow("one screen") << QList<CaptureScreen>{wide} << false
                                    << QStringLiteral(R"({"name":"DP-1","rect":[0,0,2560,1440],"screenId":""})");
        QTest::newRow("one screen with its identity")
            << QList<CaptureScreen>{wide} << true
            << QStringLiteral(R"({"name":"DP-1","rect":[0,0,2560,1440],"screenId":"55d0"})");
        // Sorted as plain text: upper case before lower case.
        QTest::newRow("three screens, sorted")
            << QList<CaptureScreen>{laptop, tv, wide} << false
            << QStringLiteral(R"({"name":"DP-1","rect":[0,0,2560,1440],"screenId":""})"
                              "\n"
                              R"({"name":"HDMI-A-1","rect":[2560,0,1920,1080],"screenId":""})"
                              "\n"
                              R"({"name":"eDP-1","rect":[-1920,0,1920,1200],"screenId":""})");
        // Line breaks stand between screens and not after the last one, so an empty list gives an
        // empty text even with identities on.
        QTest::newRow("no screens") << QList<CaptureScreen>{} << true << QString();
    }

    void layoutText()
    {
        QFETCH(QList<CaptureScreen>, screens);
        QFETCH(bool, withIds);
        QFETCH(QString, text);
        QCOMPARE(qtLayoutText(screens, withIds), text);
    }

    // Two screens with equal name and rectangle but different ids stand for a swapped monitor. The
    // texts differ with identities and match without them.
    void replacedScreenShowsOnlyWithIdentities()
    {
        const QList<CaptureScreen> before{{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), QStringLiteral("1")}};
        const QList<CaptureScreen> after{{QStringLiteral("DP-1"), QRect(0, 0, 1920, 1080), QStringLiteral("2")}};
        QVERIFY(qtLayoutText(before, true) != qtLayoutText(after, true));
        QCOMPARE(qtLayoutText(before, false), qtLayoutText(after, false));
    }

    void digestAndRectangleTexts()
    {
        // The digest is written as 64 lower-case hex digits, here the well-known SHA-256 value for
        // "abc".
        QCOMPARE(layoutDigest(QStringLiteral("abc")),
                 QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        QCOMPARE(desktopRectText(QRect(-1920, 0, 3840, 1080)), QStringLiteral("-1920,0 · 3840×1080"));
        // A default QRect has its right and bottom at -1. The text is built from width and height
        // and shows zeros.
        QCOMPARE(desktopRectText(QRect()), QStringLiteral("0,0 · 0×0"));
    }

    void diagnosticLines()
    {
        // With a reason alone, the line has no before and after keys at all, instead of empty
        // ones.
        const QByteArray fixed = stderrOf([] { writeCaptureDiagnostic("screen_reconnect_wait"); });
        QCOMPARE(fixed, QByteArray(R"({"event":"capture-diagnostic","reason":"screen_reconnect_wait"})"
                                   "\n"));

        // Keys come out in alphabetical order, whatever the order of the arguments, and quotes
        // inside a value are escaped. Each diagnostic is one line ending in a line break.
        const QByteArray valued = stderrOf([] {
            writeCaptureDiagnostic("output_layout_changed", QStringLiteral("DP-1 \"links\""),
                                   QStringLiteral("DP-1 rechts"));
        });
        QCOMPARE(valued, QByteArray("{\"after\":\"DP-1 rechts\",\"before\":\"DP-1 \\\"links\\\"\","
                                    "\"event\":\"capture-diagnostic\",\"reason\":\"output_layout_changed\"}\n"));
    }

    void applicationScreens()
    {
        QtCaptureScreens screens;
        const QList<CaptureScreen> known = screens.screens();
        QCOMPARE(known.size(), QGuiApplication::screens().size());
        QScreen* primary = QGuiApplication::primaryScreen();
        // The primary screen has to come first in the list.
        QCOMPARE(known.first().name, primary->name());
        QCOMPARE(known.first().geometry, primary->geometry());
        // The id is the address of the QScreen object in hexadecimal. It tells objects apart
        // within this process and means nothing in another run.
        QCOMPARE(known.first().id, QString::number(reinterpret_cast<quintptr>(primary), 16));
    }

    void unchangedScreenIsNoNotification()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QObject context;
        int notified = 0;
        // Both callbacks raise the same counter, so a call to either one makes the zero check
        // below fail.
        const auto connections = detail::watchCaptureScreen(
            screen, &context, [&] { ++notified; }, [&] { ++notified; });
        QCOMPARE(connections.size(), 4);

        // Platforms repeat notifications with the values they already had.
        const QByteArray written = stderrOf([&] {
            Q_EMIT screen->geometryChanged(screen->geometry());
            Q_EMIT screen->virtualGeometryChanged(screen->virtualGeometry());
            Q_EMIT screen->logicalDotsPerInchChanged(screen->logicalDotsPerInch());
            Q_EMIT screen->physicalDotsPerInchChanged(screen->physicalDotsPerInch());
        });
        QCOMPARE(notified, 0);
        QVERIFY(written.isEmpty());
    }
};

GLIMMORA_TEST_MAIN(LayoutIntegrityTest)
#include "tst_layoutintegrity.moc"
