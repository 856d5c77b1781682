// The built framesnare as its callers see it: command lines, the transfer
// file on standard input, the one JSON reply, its error names and exit codes,
// and the frame stream, against a fake KWin on the private bus. Its pure
// rules (caller check, which windows may be shown, where they go in a frame)
// are checked on their own.

#include "platform/linux/capturehelperprotocol.h"
#include "platform/linux/helpers/framesnarerules.h"
#include "support/testsession.h"
#include "tst_kwincapturesupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <QUuid>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

using namespace glimmora;
using namespace glimmora::test;
using Behaviour = FakeScreenShot::Behaviour;

namespace {

// Joined with a short name such as "InvalidWindow" to make the full D-Bus error name. Replies are
// compared as exact bytes, so the trailing dot has to stay.
const QString kwinError = QStringLiteral("org.kde.KWin.ScreenShot2.Error.");

// Starts from a copy of the test's own environment, so the helper keeps everything else it needs,
// the bus address among it. A variable that is already set gets the new value.
QProcessEnvironment environmentWith(const QString& name, const QString& value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    return environment;
}

// What CaptureActiveWindow answers for a window of `size`.
QVariantMap activeWindowAnswer(const QSize& size, const QString& windowId = QUuid::createUuid().toString())
{
    // Adds "windowId" to plain capture metadata. The "no window id" row of the stream test calls
    // metadataFor directly to leave it out and expects exit code 4. The default argument is
    // evaluated at each call, so two answers without an explicit id have different ids.
    QVariantMap answer = FakeScreenShot::metadataFor(quint32(size.width()), quint32(size.height()));
    answer.insert("windowId", windowId);
    return answer;
}

// A window that passes every display rule. The pid 4242 differs from 999999, the pid that
// streamArguments excludes by default, and type 0 is one that may be shown. Rows that want a
// refusal change single members of this map.
QVariantMap normalWindow(qint64 pid = 4242)
{
    return {{"type", 0}, {"pid", pid}, {"desktopFile", "org.kde.dolphin"}, {"resourceClass", "dolphin"},
            {"minimized", false}, {"excludeFromCapture", false}};
}

// Compares all 32 bits, so a transparent black pixel counts as a mismatch: the stream has to send
// opaque black. An image without rows also passes, which is why callers check the number of frames
// first.
bool isBlack(const QImage& frame)
{
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            if (line[x] != 0xff000000u)
                return false;
        }
    }
    return true;
}

// Whether `frame` shows the pattern of `window` pixels unscaled at `at` and
// black everywhere else.
bool showsWindowAt(const QImage& frame, const QSize& window, const QPoint& at)
{
    // The count is in pixels, and the bytes are read back as one 32-bit value per pixel. Widening
    // to qint64 before the multiplication keeps the product from overflowing int.
    const QByteArray pattern = patternBytes(qint64(window.width()) * window.height());
    const auto* expected = reinterpret_cast<const quint32*>(pattern.constData());
    const QRect area(at, window);
    for (int y = 0; y < frame.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            // With a 100 x 50 window at (110, 75), frame pixel (112, 76) is compared with pattern
            // index (76 - 75) * 100 + (112 - 110) = 102. The area covers x 110 to 209 and y 75 to
            // 124; a pixel outside it has to be opaque black.
            const quint32 want = area.contains(x, y)
                ? expected[(y - at.y()) * window.width() + (x - at.x())]
                : 0xff000000u;
            if (line[x] != want)
                return false;
        }
    }
    return true;
}

// Gives the values in the order the stream mode reads them: width, height, frames per second,
// cursor switch, excluded pid. The cursor is a string so that a row can pass text the parser must
// refuse.
QStringList streamArguments(const QSize& frame, int fps = 30, const QString& cursor = "0", qint64 excluded = 999999)
{
    return {QString::number(frame.width()), QString::number(frame.height()), QString::number(fps), cursor,
            QString::number(excluded)};
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and a
// _data suffix. The class has no fields: a test makes its own fake KWin, transfer file and helper
// process, so no test depends on what another one left behind.
class FramesnareTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row breaks the command line in one way. What counts as correct is shown by
    // acceptedTargetsReachKWin: the switch followed by "workspace" or by a window id in braces
    // with small hex digits.
    void captureArgumentsAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        const QUuid id = QUuid::createUuid();
        QTest::newRow("none") << QStringList();
        QTest::newRow("switch only") << QStringList{"--capture-v1"};
        QTest::newRow("one argument too many") << QStringList{"--capture-v1", "workspace", "extra"};
        QTest::newRow("other switch") << QStringList{"--capture-v2", "workspace"};
        // Target names are compared with their case, and so are the hex digits of a window id in
        // the next row.
        QTest::newRow("capital target") << QStringList{"--capture-v1", "Workspace"};
        QTest::newRow("capital digits") << QStringList{"--capture-v1", id.toString().toUpper()};
        QTest::newRow("no braces") << QStringList{"--capture-v1", id.toString(QUuid::WithoutBraces)};
        // Well formed, braces included, but it names no window, so the form alone does not get a
        // target accepted.
        QTest::newRow("nil uuid") << QStringList{"--capture-v1", QUuid().toString()};
        QTest::newRow("trailing text") << QStringList{"--capture-v1", id.toString() + "x"};
    }

    void captureArgumentsAreChecked()
    {
        // The transfer file is a correct one, so only the arguments can cause the refusal. Capture
        // mode reports an error in its JSON reply and still exits with 0; the exit code does not
        // tell success from failure here.
        QFETCH(QStringList, arguments);
        const Fd transfer = transferFile();
        const HelperRun run = runFramesnare(arguments, transfer.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, workerErrorReply("InvalidArguments"));
    }

    // The two halves depend on their order. The loop needs a bus without KWin to get
    // "BackendUnavailable", so the fake is only created after it.
    void acceptedTargetsReachKWin()
    {
        // Without KWin the arguments pass and the owner query fails.
        const Fd transfer = transferFile();
        // toString() gives braces and small hex digits, the one spelling the helper accepts.
        const QString window = QUuid::createUuid().toString();
        for (const QString& target : {QStringLiteral("workspace"), window}) {
            const HelperRun run = runFramesnare({"--capture-v1", target}, transfer.get());
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.output, workerErrorReply("BackendUnavailable"));
        }

        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        // An error name that the helper passes on unchanged proves that the request reached KWin
        // and its answer came back, with no picture needed.
        behaviour.errorName = kwinError + "InvalidWindow";
        kwin.setBehaviour(behaviour);
        const HelperRun run = runFramesnare({"--capture-v1", window}, transfer.get());
        QCOMPARE(run.output, errorReply(kwinError + "InvalidWindow"));
        const QList<FakeScreenShot::Call> calls = kwin.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).method, QStringLiteral("CaptureWindow"));
        // The id arrives exactly as it stood on the command line, braces included.
        QCOMPARE(calls.at(0).arguments, QStringList{window});
        QCOMPARE(calls.at(0).options, capturehelper::captureOptions(false));
    }

    // Besides a range for each side there is a limit on the pixel count. 8192 x 3906 is 31,997,952
    // pixels and passes; 8192 x 3907 is 32,006,144 and does not, although both sides are within
    // their own range.
    void streamArgumentsAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("8192 x 3906") << streamArguments({8192, 3906}) << true;
        // Joins the smallest sides, the highest rate and the cursor switched on in one accepted
        // line.
        QTest::newRow("2 x 2 at 1 and 60 fps") << streamArguments({2, 2}, 60, "1") << true;
        QTest::newRow("8192 x 3907") << streamArguments({8192, 3907}) << false;
        QTest::newRow("width 1") << streamArguments({1, 100}) << false;
        // Only 819,300 pixels, far below the pixel limit, so it is the height alone that gets this
        // refused.
        QTest::newRow("height 8193") << streamArguments({100, 8193}) << false;
        QTest::newRow("0 fps") << streamArguments({100, 100}, 0) << false;
        QTest::newRow("61 fps") << streamArguments({100, 100}, 61) << false;
        QTest::newRow("cursor true") << streamArguments({100, 100}, 30, "true") << false;
        QTest::newRow("excluded pid 0") << streamArguments({100, 100}, 30, "0", 0) << false;
        QTest::newRow("width not a number") << QStringList{"wide", "100", "30", "0", "7"} << false;
        // 4294967298 is 2^32 + 2. Cut to 32 bits it would be 2, an allowed width, so the refusal
        // shows that the value does not wrap around.
        QTest::newRow("width beyond 32 bits") << QStringList{"4294967298", "100", "30", "0", "7"} << false;
        // Drops the excluded pid, the last value. It has no default, and a stream cannot start
        // without saying whose windows to leave out.
        QTest::newRow("one value too few") << streamArguments({100, 100}).mid(0, 4) << false;
        QTest::newRow("one value too many") << streamArguments({100, 100}) + QStringList{"x"} << false;
    }

    // The order is x, y, width and height of the area, then width and height of the frame, the
    // rate, the cursor switch and optionally a descriptor for pointer lines.
    void areaArgumentsAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("an area at its own size") << QStringList{"10", "20", "640", "480", "640", "480", "30", "0"} << true;
        QTest::newRow("scaled, with the pointer") << QStringList{"0", "0", "8192", "3906", "1280", "720", "60", "1"}
                                                  << true;
        QTest::newRow("negative x") << QStringList{"-1", "0", "640", "480", "640", "480", "30", "0"} << false;
        QTest::newRow("area width 1") << QStringList{"0", "0", "1", "480", "640", "480", "30", "0"} << false;
        // The size is an ordinary one and x is not negative, so the position is at fault: the area
        // would run from 65000 to 65640.
        QTest::newRow("area beyond the coordinate range")
            << QStringList{"65000", "0", "640", "480", "640", "480", "30", "0"} << false;
        QTest::newRow("frame height 8193") << QStringList{"0", "0", "640", "480", "640", "8193", "30", "0"} << false;
        // The frame has the same pixel limit as in the blackbox stream: 8192 x 3907 is 32,006,144
        // pixels. The area itself is small here, so it cannot be the cause.
        QTest::newRow("frame of too many pixels") << QStringList{"0", "0", "640", "480", "8192", "3907", "30", "0"}
                                                  << false;
        QTest::newRow("0 fps") << QStringList{"0", "0", "640", "480", "640", "480", "0", "0"} << false;
        QTest::newRow("61 fps") << QStringList{"0", "0", "640", "480", "640", "480", "61", "0"} << false;
        QTest::newRow("cursor yes") << QStringList{"0", "0", "640", "480", "640", "480", "30", "yes"} << false;
        QTest::newRow("x not a number") << QStringList{"left", "0", "640", "480", "640", "480", "30", "0"} << false;
        QTest::newRow("one value too few") << QStringList{"0", "0", "640", "480", "640", "480", "30"} << false;
        // Eight valid values. The rows below add only what follows them, so the ninth value
        // decides the result.
        const QStringList plain{"0", "0", "640", "480", "640", "480", "30", "0"};
        // A dash stands for no pointer output and parses to the same -1 as leaving the ninth value
        // out.
        QTest::newRow("no pointer descriptor") << plain + QStringList{"-"} << true;
        QTest::newRow("a pointer descriptor") << plain + QStringList{"3"} << true;
        // Descriptors 0 to 2 are the standard streams, and frames already go out on standard
        // output. Descriptor 3 in the row above is accepted.
        QTest::newRow("pointer on standard error") << plain + QStringList{"2"} << false;
        // Refused for its spelling, since the number behind the sign is the one accepted above.
        QTest::newRow("pointer descriptor with a sign") << plain + QStringList{"+3"} << false;
        QTest::newRow("pointer descriptor beyond 1023") << plain + QStringList{"1024"} << false;
        QTest::newRow("pointer descriptor not a number") << plain + QStringList{"fd3"} << false;
        QTest::newRow("one value too many") << plain + QStringList{"3", "4"} << false;
    }

    // Both frame sources of the screen recorder take the same command line.
    void areaArgumentsAreChecked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        for (const QString mode : {"--area-v1", "--screencast-v1"}) {
            // The parser expects the program name at index 0, as in argv. runFramesnare supplies
            // the program itself, so the run below gets the list without its first entry.
            const QStringList full = QStringList{"framesnare", mode} + arguments;
            const auto parsed = framesnare::parseAreaArguments(full);
            QCOMPARE(parsed.has_value(), accepted);
            if (accepted) {
                // value(8) gives a default string when there is no ninth value, where at(8) would
                // be out of range. Lines with eight values and lines ending in "-" therefore both
                // expect -1.
                QCOMPARE(parsed->pointerFd, arguments.value(8) == QLatin1String("3") ? 3 : -1);
                // Accepted lines are only parsed. No helper is started for them, as it would go on
                // to look for a frame source.
                continue;
            }
            // Refused at once with 2, before any frame.
            const HelperRun run = runFramesnare(full.mid(1), -1);
            // Exit code 2 stands for a refused command line. The stream modes write no JSON reply
            // for it, because their standard output carries only frame bytes.
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.output.isEmpty());
        }
    }

    // A pointer descriptor that cannot be written is refused before any
    // frame, whichever source the session offers.
    void unwritablePointerDescriptorIsRefused()
    {
        // Descriptor 1000 is within the range the parser accepts, which ends at 1023, and the
        // other values are valid. So the refusal has to come from a look at the descriptor itself,
        // which nobody has opened.
        for (const QString mode : {"--area-v1", "--screencast-v1"}) {
            const HelperRun run =
                runFramesnare({mode, "0", "0", "64", "48", "64", "48", "30", "0", "1000"}, -1);
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.output.isEmpty());
        }
    }

    // The pointer line: logical positions in frame pixels, on the area or
    // not (its right and bottom edges are off it), and the time in seconds.
    void pointerLines_data()
    {
        // Positions are logical and refer to the area that pointerLines sets up: 320 x 240 at
        // (100, 50), shown in a 640 x 480 frame. One logical pixel is therefore two frame pixels.
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("top left corner") << QPointF(100, 50) << true << QByteArray("12.000042 0.00 0.00 1\n");
        // (260 - 100) * 2 = 320 and (170 - 50) * 2 = 240.
        QTest::newRow("centre, scaled twice") << QPointF(260, 170) << true << QByteArray("12.000042 320.00 240.00 1\n");
        // The fraction is scaled before it is written: 0.25 * 2 gives 0.50 and 0.5 * 2 gives 1.00.
        // Rounding to whole logical pixels first would lose both.
        QTest::newRow("fraction of a logical pixel")
            << QPointF(100.25, 50.5) << true << QByteArray("12.000042 0.50 1.00 1\n");
        // The area starts at x 100 and is 320 wide, so 420 is the first position off it. The place
        // is still written, as 640.00, and only the last field turns to 0.
        QTest::newRow("right edge") << QPointF(420, 100) << true << QByteArray("12.000042 640.00 100.00 0\n");
        // One logical pixel above the top edge gives (49 - 50) * 2 = -2. Positions off the area
        // are not clamped to it.
        QTest::newRow("above the area") << QPointF(150, 49) << true << QByteArray("12.000042 100.00 -2.00 0\n");
        // Inside the area, yet the last field is 0: it takes both a position on the area and a
        // pointer that the compositor shows.
        QTest::newRow("hidden by the compositor") << QPointF(150, 60) << false << QByteArray("12.000042 100.00 20.00 0\n");
    }

    void pointerLines()
    {
        QFETCH(QPointF, position);
        QFETCH(bool, shown);
        QFETCH(QByteArray, line);
        // Goes through the real parser, so the line is worked out from the same values the helper
        // would hold.
        const auto arguments = framesnare::parseAreaArguments(
            {"framesnare", "--area-v1", "100", "50", "320", "240", "640", "480", "30", "0", "3"});
        QVERIFY(arguments);
        // The time goes in as nanoseconds: 12000042123 is 12.000042123 s and is written with six
        // decimals as 12.000042.
        QCOMPARE(framesnare::pointerLine(12000042123LL, position, *arguments, shown), line);
    }

    void streamArgumentsAreChecked()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, accepted);
        // The parser wants the program name first, so it is put in front here and left out again
        // for the run below.
        const QStringList full = QStringList{"framesnare", "--blackbox-v1"} + arguments;
        QCOMPARE(framesnare::parseStreamArguments(full).has_value(), accepted);
        // Rows with a valid line end here. Running them would start a stream that nobody reads.
        if (accepted)
            return;
        // Refused before anything is written, even with a memory file at
        // hand that the capture mode would answer on.
        const Fd transfer = transferFile();
        const HelperRun run = runFramesnare(full.mid(1), transfer.get());
        // Exit code 2 with no output sets this mode apart from capture mode, which would answer
        // with JSON and exit with 0.
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.output.isEmpty());
    }

    // The kind selects how the test below builds standard input. The refused memory files differ
    // from the correct one in a single trait, either the size or one seal.
    void standardInputMustBeTheTransferFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("pipe") << "pipe" << false;
        QTest::newRow("null device") << "null" << false;
        QTest::newRow("regular file of another size") << "file" << false;
        QTest::newRow("memory file of another size") << "small" << false;
        QTest::newRow("without grow seal") << "no grow" << false;
        QTest::newRow("without shrink seal") << "no shrink" << false;
        QTest::newRow("with seal seal") << "seal seal" << false;
        QTest::newRow("with write seal") << "write seal" << false;
        QTest::newRow("correct") << "correct" << true;
        QTest::newRow("correct at offset 1") << "offset" << true;
    }

    void standardInputMustBeTheTransferFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        // The correct file is sealed against shrinking and growing and nothing else. The rows take
        // one of the two away or add one more.
        const int sizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;
        Fd input;
        // Holds the write end of the pipe until the test ends, so that the helper sees a live pipe
        // and not one whose writer has gone.
        Fd keepOpen;
        // Declared outside the branches because it removes its file when destroyed, which must not
        // happen before the helper has run.
        QTemporaryFile file;
        if (kind == "pipe") {
            int fds[2];
            // Close-on-exec keeps both ends from leaking into the helper as extra descriptors. The
            // copy made on standard input does not inherit the flag and stays open.
            QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
            input.reset(fds[0]);
            keepOpen.reset(fds[1]);
        } else if (kind == "null") {
            input.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        } else if (kind == "file") {
            QVERIFY(file.open());
            QVERIFY(file.resize(1000));
            input.reset(::open(QFile::encodeName(file.fileName()).constData(), O_RDWR | O_CLOEXEC));
        } else if (kind == "small") {
            // One byte short, with both seals right: the size has to match exactly.
            input = transferFile(sizeSeals, capturehelper::transferFileSize - 1);
        } else if (kind == "no grow") {
            input = transferFile(F_SEAL_SHRINK);
        } else if (kind == "no shrink") {
            input = transferFile(F_SEAL_GROW);
        } else if (kind == "seal seal") {
            // This seal only forbids adding further seals; size and content rules stay as they
            // are. It is refused all the same, because the set of seals has to match exactly.
            input = transferFile(sizeSeals | F_SEAL_SEAL);
        } else if (kind == "write seal") {
            // With this seal nothing could be written to the file any more, so KWin would have no
            // way to deliver the pixels.
            input = transferFile(sizeSeals | F_SEAL_WRITE);
        } else {
            // Shared by "correct" and "offset". The latter moves the file position to 1 first,
            // which must not cause a refusal.
            input = transferFile();
            if (kind == "offset")
                QCOMPARE(::lseek(input.get(), 1, SEEK_SET), off_t(1));
        }
        // Catches a failed open or memory file here, where it would otherwise show up as a
        // puzzling reply from the helper.
        QVERIFY(input.get() >= 0);
        const HelperRun run = runFramesnare({"--capture-v1", "workspace"}, input.get());
        QCOMPARE(run.exitCode, 0);
        // An accepted file gets as far as asking for KWin, which is absent.
        QCOMPARE(run.output, workerErrorReply(accepted ? "BackendUnavailable" : "InvalidTransfer"));
        // The test can see the helper's rewind because a duplicated descriptor shares its file
        // position with the original. Without the rewind, pixels written from the current position
        // would start one byte late.
        if (kind == "offset")
            QCOMPARE(::lseek(input.get(), 0, SEEK_CUR), off_t(0)); // rewound for KWin
    }

    void metadataIsCheckedBeforeItIsPassedOn_data()
    {
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray invalid = workerErrorReply("InvalidMetadata");
        // Returns a changed copy and leaves the map passed in alone. An invalid QVariant means
        // that the key is taken out, which is how the "scale missing" row is made.
        const auto with = [](QVariantMap map, const QString& key, const QVariant& value) {
            if (value.isValid())
                map.insert(key, value);
            else
                map.remove(key);
            return map;
        };
        // Four pixels of four bytes make the stride 16. The rows built from this map change one
        // member each, so a refusal points to that member.
        const QVariantMap good = FakeScreenShot::metadataFor(4, 2, 1.5);
        // The reply is compared byte for byte: members in alphabetical order, no spaces, and
        // numbers in their shortest form.
        QTest::newRow("accepted")
            << good << QByteArray(R"({"metadata":{"format":6,"height":2,"scale":1.5,"stride":16,"type":"raw","width":4},"version":1})");
        // KWin adds members of its own, such as the window id. The reply is built from the known
        // ones only, so it equals the one above.
        QTest::newRow("extra members are not copied")
            << with(good, "windowId", QUuid::createUuid().toString())
            << QByteArray(R"({"metadata":{"format":6,"height":2,"scale":1.5,"stride":16,"type":"raw","width":4},"version":1})");
        // The largest accepted picture here, 64,000,000 pixels with a stride of 8000 * 4 = 32000.
        // The scale 16.0 is written as 16.
        QTest::newRow("8000 x 8000")
            << FakeScreenShot::metadataFor(8000, 8000, 16.0, 18)
            << QByteArray(R"({"metadata":{"format":18,"height":8000,"scale":16,"stride":32000,"type":"raw","width":8000},"version":1})");
        // One more column makes 64,008,000 pixels, which is over the limit.
        QTest::newRow("8001 x 8000") << FakeScreenShot::metadataFor(8001, 8000) << invalid;
        // Unsigned like the accepted formats, so it is the value that gets refused and not its
        // type.
        QTest::newRow("format 3") << with(good, "format", 3u) << invalid;
        // The same number as in the accepted map, but as a signed int. The D-Bus type has to be
        // right too, with no conversion.
        QTest::newRow("signed width") << with(good, "width", 4) << invalid;
        QTest::newRow("type Raw") << with(good, "type", "Raw") << invalid;
        // A row of four pixels takes 16 bytes, so 20 would mean four bytes of padding. Rows have
        // to follow each other without a gap.
        QTest::newRow("row padding") << with(good, "stride", 20u) << invalid;
        QTest::newRow("height 0") << with(good, "height", 0u) << invalid;
        QTest::newRow("scale 0.2") << with(good, "scale", 0.2) << invalid;
        // Every comparison with NaN is false, so a plain "too small or too large" test would let
        // it through.
        QTest::newRow("scale nan") << with(good, "scale", std::nan("")) << invalid;
        QTest::newRow("scale infinite") << with(good, "scale", std::numeric_limits<double>::infinity()) << invalid;
        // The value 2 would be a fine scale, but it arrives as an unsigned integer where a double
        // is required.
        QTest::newRow("scale integer") << with(good, "scale", 2u) << invalid;
        QTest::newRow("scale missing") << with(good, "scale", QVariant()) << invalid;
    }

    // The file and the target are correct and the fake answers with the row's map, so the reply
    // depends on the metadata alone.
    void metadataIsCheckedBeforeItIsPassedOn()
    {
        QFETCH(QVariantMap, answer);
        QFETCH(QByteArray, reply);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = answer;
        kwin.setBehaviour(behaviour);
        const Fd transfer = transferFile();
        const HelperRun run = runFramesnare({"--capture-v1", "workspace"}, transfer.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, reply);
    }

    // Three names are passed on unchanged: NoAuthorized, InvalidWindow and the bus's AccessDenied.
    // Other errors are reduced to "Timeout", "SessionLost" or "BackendUnavailable".
    void callErrorsGetTheirNames_data()
    {
        QTest::addColumn<QString>("kwinError");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("not authorised") << kwinError + "NoAuthorized" << errorReply(kwinError + "NoAuthorized");
        QTest::newRow("invalid window") << kwinError + "InvalidWindow" << errorReply(kwinError + "InvalidWindow");
        QTest::newRow("access denied") << "org.freedesktop.DBus.Error.AccessDenied"
                                       << errorReply("org.freedesktop.DBus.Error.AccessDenied");
        // KWin's prefix alone is not enough for a name to be passed on.
        QTest::newRow("another KWin error") << kwinError + "Cancelled" << workerErrorReply("BackendUnavailable");
        QTest::newRow("no reply") << "org.freedesktop.DBus.Error.NoReply" << workerErrorReply("Timeout");
        QTest::newRow("timed out") << "org.freedesktop.DBus.Error.Timeout" << workerErrorReply("Timeout");
        QTest::newRow("service unknown") << "org.freedesktop.DBus.Error.ServiceUnknown" << workerErrorReply("SessionLost");
        QTest::newRow("disconnected") << "org.freedesktop.DBus.Error.Disconnected" << workerErrorReply("SessionLost");
        QTest::newRow("unknown method") << "org.freedesktop.DBus.Error.UnknownMethod"
                                        << workerErrorReply("BackendUnavailable");
        // The same ending as a name that is passed on, but from another interface: the whole name
        // is compared.
        QTest::newRow("foreign prefix") << "org.example.NoAuthorized" << workerErrorReply("BackendUnavailable");
    }

    void callErrorsGetTheirNames()
    {
        // This local hides the file's prefix constant of the same name. Inside this function
        // kwinError is the complete error name from the row.
        QFETCH(QString, kwinError);
        QFETCH(QByteArray, reply);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.errorName = kwinError;
        kwin.setBehaviour(behaviour);
        const Fd transfer = transferFile();
        const HelperRun run = runFramesnare({"--capture-v1", "workspace"}, transfer.get());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.output, reply);
    }

    // Uses QProcess directly, since the name has to be given up while the helper is waiting and
    // runFramesnare only returns after the helper has ended.
    void aNewKWinOwnerLosesTheSession()
    {
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = FakeScreenShot::metadataFor(4, 4);
        behaviour.replyDelayMs = 500; // the old KWin still answers, too late
        kwin.setBehaviour(behaviour);
        const Fd transfer = transferFile();
        // The lambda below captures the plain number, so ownership stays with transfer, which has
        // to outlive the start of the helper.
        const int fd = transfer.get();
        QProcess helper;
        helper.setStandardErrorFile(QProcess::nullDevice());
        // Runs in the child between fork and exec, where only async-signal-safe calls such as dup2
        // are allowed.
        helper.setChildProcessModifier([fd] { ::dup2(fd, STDIN_FILENO); });
        helper.start(framesnarePath(), {"--capture-v1", "workspace"});
        // The name may only be released once the call has arrived. Earlier, the helper would find
        // no owner at all and answer "BackendUnavailable".
        QTRY_COMPARE(kwin.calls().size(), 1);
        // Only the name goes; the fake can still send its delayed reply. The helper must report
        // the lost owner and not pass that picture on.
        kwin.service().releaseName();
        QVERIFY(helper.waitForFinished(5000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput(), workerErrorReply("SessionLost"));
    }

    // Either way the timer has to give the answer, whether KWin's reply is merely late or never
    // comes.
    void theOverallTimerAnswersOnce_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("late answer") << true;
        QTest::newRow("no answer") << false;
    }

    void theOverallTimerAnswersOnce()
    {
        QFETCH(bool, answer);
        FakeKWin kwin;
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = FakeScreenShot::metadataFor(4, 4);
        // The late answer comes long after the helper's 150 ms: had the timer
        // not answered first, the helper would pass KWin's picture on. The run
        // is cut off before the helper's own 10 s limit, so a reply to an
        // unanswered call can only come from the shortened timer, however
        // slowly the helper starts.
        behaviour.replyDelayMs = 4000;
        behaviour.answer = answer;
        kwin.setBehaviour(behaviour);
        const Fd transfer = transferFile();
        const HelperRun run = runFramesnare({"--capture-v1", "workspace"}, transfer.get(), 8000,
                                            environmentWith("GLIMMORA_FRAMESNARE_TIMEOUT_MS", "150"));
        QCOMPARE(run.exitCode, 0);
        // The entire output is compared, so a second reply after the first would fail the test as
        // well.
        QCOMPARE(run.output, workerErrorReply("Timeout"));
    }

    // The incomplete command line is the shortest way to a reply: it yields "InvalidArguments"
    // with neither a transfer file nor KWin.
    void aReplyThatCannotBeWrittenExitsWith3()
    {
        QProcess helper;
        // Closes standard output in the child before the helper starts, so that its write has
        // nowhere to go.
        helper.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        helper.start(framesnarePath(), {"--capture-v1"});
        QVERIFY(helper.waitForFinished(5000));
        // Checked before the code, because an exit code means nothing if the process was killed by
        // a signal.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 3);
    }

    // Whom the installed helper serves; a build-tree helper serves anyone.
    // Each ancestor is written "executable" or "executable: argument ...".
    void callerCheck_data()
    {
        // Ancestors are listed from the direct parent upwards. An empty list means that no parent
        // is known; a list with one empty entry is a parent whose program could not be read.
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("ancestors");
        QTest::addColumn<bool>("allowed");
        const QString glimmora = capturehelper::installedProgramPath();
        const QString script = capturehelper::installedReplayHelperPath();
        // The executable found is python3.11, while the command line calls it python3, as happens
        // with a symbolic link. The trailing space lets a script path be appended as the next
        // argument.
        const QString python = QStringLiteral("/usr/bin/python3.11: /usr/bin/python3 ");
        // The modes go through the table as int and are turned back into the enum in callerCheck,
        // so the enum need not be known to Qt's meta-type system.
        const int capture = int(framesnare::Mode::Capture);
        const int stream = int(framesnare::Mode::Stream);
        QTest::newRow("build tree, anyone") << false << capture << QStringList{"/usr/bin/python3"} << true;
        QTest::newRow("build tree, no parent known") << false << stream << QStringList() << true;
        QTest::newRow("capture for glimmora") << true << capture << QStringList{glimmora, "/usr/bin/plasmashell"} << true;
        QTest::newRow("capture for another program") << true << capture << QStringList{"/usr/bin/python3"} << false;
        // For a capture only the direct parent counts. A shell in between is refused even though
        // glimmora started it.
        QTest::newRow("capture with glimmora further up")
            << true << capture << QStringList{"/usr/bin/bash", glimmora} << false;
        // The full installed path is compared, not the file name.
        QTest::newRow("capture for a glimmora elsewhere")
            << true << capture << QStringList{"/home/user/bin/glimmora"} << false;
        QTest::newRow("capture, parent unknown") << true << capture << QStringList{QString()} << false;
        // A stream needs two things: the direct parent is the system's interpreter running the
        // installed script, and that parent's own parent is glimmora. What stands above them plays
        // no part.
        QTest::newRow("stream through the replay script")
            << true << stream << QStringList{python + script + " --record", glimmora, "/usr/bin/kwin_wayland"} << true;
        QTest::newRow("stream for a program glimmora started")
            << true << stream << QStringList{"/usr/bin/ffmpeg", glimmora} << false;
        // The script is genuine, but another program stands between it and glimmora, so the chain
        // is broken.
        QTest::newRow("stream for a script a started program runs")
            << true << stream << QStringList{python + script, "/usr/bin/firefox-esr", glimmora} << false;
        QTest::newRow("stream for another script")
            << true << stream << QStringList{python + "/tmp/replaywell.py", glimmora} << false;
        // The script's path does appear in the command line, but after "-c print()". It has to be
        // the first argument, or the interpreter would be running something else.
        QTest::newRow("stream for code run before the script")
            << true << stream << QStringList{python + "-c print() " + script, glimmora} << false;
        // The command line claims /usr/bin/python3, yet the executable is a different one. A
        // process can choose its argument 0, so the executable decides.
        QTest::newRow("stream for the script in another interpreter")
            << true << stream << QStringList{"/home/user/python3: /usr/bin/python3 " + script, glimmora} << false;
        QTest::newRow("stream without glimmora")
            << true << stream << QStringList{python + script, "/usr/bin/bash"} << false;
        // Each script opens only its own modes: the recording script Area and Screencast, the
        // replay script Stream. The rows below try both mismatches.
        const int area = int(framesnare::Mode::Area);
        const QString recorder = capturehelper::installedRecorderHelperPath();
        QTest::newRow("area through the recording script")
            << true << area << QStringList{python + recorder + " --record", glimmora} << true;
        QTest::newRow("area through the replay script")
            << true << area << QStringList{python + script + " --record", glimmora} << false;
        QTest::newRow("stream through the recording script")
            << true << stream << QStringList{python + recorder + " --record", glimmora} << false;
        QTest::newRow("area for a program glimmora started")
            << true << area << QStringList{"/usr/bin/ffmpeg", glimmora} << false;
        // The direct start that Capture requires is not enough for Area, which has to come through
        // the recording script.
        QTest::newRow("area for glimmora itself") << true << area << QStringList{glimmora} << false;
        const int screencast = int(framesnare::Mode::Screencast);
        QTest::newRow("screen cast through the recording script")
            << true << screencast << QStringList{python + recorder + " --record", glimmora} << true;
        QTest::newRow("screen cast through the replay script")
            << true << screencast << QStringList{python + script + " --record", glimmora} << false;
        QTest::newRow("screen cast for a program glimmora started")
            << true << screencast << QStringList{"/usr/bin/ffmpeg", glimmora} << false;
    }

    void callerCheck()
    {
        QFETCH(bool, installed);
        QFETCH(int, mode);
        QFETCH(QStringList, ancestors);
        QFETCH(bool, allowed);
        QList<framesnare::Ancestor> chain;
        for (const QString& line : std::as_const(ancestors)) {
            // Splits at the first ": ". "/usr/bin/python3.11: /usr/bin/python3 x.py --record"
            // becomes the executable /usr/bin/python3.11 with three arguments, the first of them
            // /usr/bin/python3.
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            // Without a colon the text is both the executable and its only argument, as for a
            // program started with no arguments.
            if (colon < 0)
                chain.append({line, {line}});
            else
                chain.append({line.left(colon), line.mid(colon + 2).split(QLatin1Char(' '), Qt::SkipEmptyParts)});
        }
        // The interpreter's path is passed in, so the result does not depend on the Python
        // installed on the test machine.
        QCOMPARE(framesnare::callerAllowed(installed, framesnare::Mode(mode), chain,
                                           QStringLiteral("/usr/bin/python3.11")),
                 allowed);
    }

    // In /proc/<pid>/stat the parent's pid follows the pid, the command in brackets and the
    // one-letter state. A line that cannot be read gives 0, which is no valid parent.
    void parentFromProcStat_data()
    {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<qint64>("parent");
        QTest::newRow("plain") << QByteArray("4711 (glimmora) S 42 4711 4711 0 -1") << qint64(42);
        // A process can put spaces and brackets into its own name. Counting has to start after the
        // last closing bracket: then come S and 43. Starting at the first one would read "b" as
        // the state.
        QTest::newRow("brackets and spaces") << QByteArray("4711 (a) b (c) S 43 1 1") << qint64(43);
        QTest::newRow("no command") << QByteArray("4711 S 42") << qint64(0);
        QTest::newRow("cut short") << QByteArray("4711 (x)") << qint64(0);
        QTest::newRow("not a number") << QByteArray("4711 (x) S y 1") << qint64(0);
    }

    void parentFromProcStat()
    {
        QFETCH(QByteArray, stat);
        QFETCH(qint64, parent);
        QCOMPARE(framesnare::parentPidFromStat(stat), parent);
    }

    void mayBeShown_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<bool>("shown");
        // Unlike the helper of the same name in the metadata test, this one always sets the key; a
        // null value is stored and does not remove it.
        const auto with = [](QVariantMap map, const QString& key, const QVariant& value) {
            map.insert(key, value);
            return map;
        };
        const QVariantMap window = normalWindow();
        QTest::newRow("normal window") << window << true;
        QTest::newRow("dialog") << with(window, "type", 5) << true;
        // The same pid that mayBeShown passes as the excluded one.
        QTest::newRow("excluded process") << with(window, "pid", 999999) << false;
        // A pid of 0 means that the process is unknown, so the exclusion by pid cannot work. The
        // window may still be shown if either the desktop file or the resource class says what it
        // is.
        QTest::newRow("unknown pid with desktop file")
            << with(with(window, "pid", 0), "resourceClass", QString()) << true;
        QTest::newRow("unknown pid with resource class")
            << with(with(window, "pid", 0), "desktopFile", QString()) << true;
        // With neither pid nor names there is no telling whose window this is, so it stays hidden.
        QTest::newRow("unknown pid, nothing known")
            << with(with(with(window, "pid", 0), "desktopFile", QString()), "resourceClass", QString()) << false;
        // The resource class is compared without regard to case, while the desktop file three rows
        // down is compared exactly.
        QTest::newRow("glimmora by resource class") << with(window, "resourceClass", "GlimMora") << false;
        QTest::newRow("glimmora by desktop file") << with(window, "desktopFile", "com.glimmora.Glimmora") << false;
        QTest::newRow("glimmora short desktop file") << with(window, "desktopFile", "glimmora") << false;
        QTest::newRow("desktop file compared exactly") << with(window, "desktopFile", "Glimmora") << true;
        QTest::newRow("lock screen greeter") << with(window, "resourceClass", "kscreenlocker_greet") << false;
        QTest::newRow("panel") << with(window, "type", 2) << false;
        QTest::newRow("menu") << with(window, "type", 8) << false;
        // A missing number reads as 0, which is the type of a normal window. The absence has to be
        // noticed as such, or an incomplete answer would make the window visible.
        QTest::newRow("type missing") << [&] { QVariantMap m = window; m.remove("type"); return m; }() << false;
        QTest::newRow("minimised") << with(window, "minimized", true) << false;
        QTest::newRow("excluded from capture") << with(window, "excludeFromCapture", true) << false;
    }

    void mayBeShown()
    {
        QFETCH(QVariantMap, info);
        QFETCH(bool, shown);
        QCOMPARE(framesnare::windowMayBeShown(framesnare::WindowInfo::fromMap(info), 999999), shown);
    }

    // A window is scaled down to fit but never enlarged, keeps its proportions and is centred in
    // the frame.
    void fitAndCentre_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("4k into 720p") << QSize(3840, 2160) << QSize(1280, 720) << QRect(0, 0, 1280, 720);
        // The height decides: 720 / 2000 = 0.36, so the width is 360 and the left edge is at (1280
        // - 360) / 2 = 460.
        QTest::newRow("tall window") << QSize(1000, 2000) << QSize(1280, 720) << QRect(460, 0, 360, 720);
        QTest::newRow("fits, not enlarged") << QSize(800, 600) << QSize(1280, 720) << QRect(240, 60, 800, 600);
        // 100 * 1280 / 1281 is 99.92, which is cut to 99 and not rounded up. The top edge is (720
        // - 99) / 2 = 310.5, cut to 310.
        QTest::newRow("one pixel too wide") << QSize(1281, 100) << QSize(1280, 720) << QRect(0, 310, 1280, 99);
        QTest::newRow("exact fit") << QSize(1280, 720) << QSize(1280, 720) << QRect(0, 0, 1280, 720);
        // An odd remainder leaves the extra pixel on the right and at the bottom: (200 - 101) / 2
        // gives 49 and (100 - 51) / 2 gives 24.
        QTest::newRow("odd remainder") << QSize(101, 51) << QSize(200, 100) << QRect(49, 24, 101, 51);
    }

    void fitAndCentre()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, frame);
        QFETCH(QRect, placed);
        QCOMPARE(framesnare::fittedFrameRect(window, frame), placed);
    }

    // What the stream shows for what KWin says about the active window.
    void streamFollowsTheActiveWindow_data()
    {
        QTest::addColumn<QVariantMap>("answer");
        QTest::addColumn<QString>("captureError");
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QString>("infoError");
        QTest::addColumn<QString>("expected"); // "window", "black" or "exit 4"
        const QVariantMap answer = activeWindowAnswer({100, 50});
        QTest::newRow("normal window") << answer << QString() << normalWindow() << QString() << "window";
        QTest::newRow("excluded process") << answer << QString() << normalWindow(999999) << QString() << "black";
        // Having no active window, or losing it during the capture, is part of normal use. The
        // stream goes on with black frames, so the recording keeps its length.
        QTest::newRow("no active window") << QVariantMap() << kwinError + "NoActiveWindow" << QVariantMap()
                                          << QString() << "black";
        QTest::newRow("window gone") << QVariantMap() << kwinError + "InvalidWindow" << QVariantMap() << QString()
                                     << "black";
        QTest::newRow("cancelled") << QVariantMap() << kwinError + "Cancelled" << QVariantMap() << QString()
                                   << "black";
        // Repeating the call would not help here, so the stream ends with exit code 4 instead of
        // sending black.
        QTest::newRow("not authorised") << QVariantMap() << kwinError + "NoAuthorized" << QVariantMap() << QString()
                                        << "exit 4";
        // An answer that makes no sense ends the stream too. Black is reserved for cases where
        // KWin has clearly said that nothing may or can be shown.
        QTest::newRow("bad metadata") << FakeScreenShot::metadataFor(100, 0) << QString() << normalWindow()
                                      << QString() << "exit 4";
        // The window information is looked up by this id. Without it the display rules cannot be
        // applied, and the picture must not go out unchecked.
        QTest::newRow("no window id") << FakeScreenShot::metadataFor(100, 50) << QString() << normalWindow()
                                      << QString() << "exit 4";
        QTest::newRow("window info fails") << answer << QString() << QVariantMap()
                                           << "org.freedesktop.DBus.Error.UnknownMethod" << "exit 4";
    }

    void streamFollowsTheActiveWindow()
    {
        QFETCH(QVariantMap, answer);
        QFETCH(QString, captureError);
        QFETCH(QVariantMap, info);
        QFETCH(QString, infoError);
        QFETCH(QString, expected);
        FakeKWin kwin(true);
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = answer;
        behaviour.errorName = captureError;
        // The same pattern that showsWindowAt computes again for its comparison. The other rows
        // leave it unused.
        behaviour.pixels = patternBytes(100 * 50);
        behaviour.windowInfo = info;
        behaviour.windowInfoError = infoError;
        kwin.setBehaviour(behaviour);

        const QSize frameSize(320, 200);
        FrameStream stream(frameSize, streamArguments(frameSize, 60));
        const QList<QImage> frames = stream.read(2, 5000);
        if (expected == "exit 4") {
            QVERIFY(frames.isEmpty());
            // The failure has to be noticed before the first byte of a frame is written, or the
            // reader would be left with a torn frame.
            QCOMPARE(stream.leftover(), 0); // no unfinished frame either
            QCOMPARE(stream.waitForExit(5000), 4);
            return;
        }
        QCOMPARE(frames.size(), 2);
        for (const QImage& frame : frames) {
            // A 100 x 50 window fits into 320 x 200 unscaled and is centred at ((320 - 100) / 2,
            // (200 - 50) / 2) = (110, 75).
            if (expected == "black")
                QVERIFY(isBlack(frame));
            else
                QVERIFY(showsWindowAt(frame, {100, 50}, {110, 75}));
        }
        // Makes sure that there is a first call before at(0) reads it.
        QVERIFY(!kwin.calls().isEmpty());
        QCOMPARE(kwin.calls().at(0).method, QStringLiteral("CaptureActiveWindow"));
        // The whole map is compared, so an additional option would fail too. The cursor is off
        // because streamArguments passes "0" by default.
        const QVariantMap options{{"native-resolution", true}, {"include-decoration", true},
                                  {"include-shadow", false}, {"include-cursor", false}};
        QCOMPARE(kwin.calls().at(0).options, options);
    }

    // A KWin too busy to answer within a call's time limit costs the stream
    // that step's frame, not the recording: no frame, black or otherwise,
    // goes out for it, and the next step shows the window again.
    void aLateAnswerCostsOneFrame_data()
    {
        // Names the one request of a step that gets no answer. "pixels" is not a method but the
        // picture data that follows an answered capture.
        QTest::addColumn<QString>("method");
        QTest::newRow("screen saver") << "GetActive";
        QTest::newRow("capture") << "CaptureActiveWindow";
        QTest::newRow("window information") << "getWindowInfo";
        QTest::newRow("pixels") << "pixels";
    }

    void aLateAnswerCostsOneFrame()
    {
        QFETCH(QString, method);
        FakeKWin kwin(true, true);
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = activeWindowAnswer({100, 50});
        behaviour.pixels = patternBytes(100 * 50);
        behaviour.windowInfo = normalWindow();
        // Only the first such request is left open; those after it are answered as usual, so the
        // stream can recover.
        behaviour.unansweredMethod = method;
        behaviour.unansweredCalls = 1;
        kwin.setBehaviour(behaviour);

        const QSize frameSize(320, 200);
        FrameStream stream(frameSize, streamArguments(frameSize, 20));
        // Allows far more time than three frames at 20 fps need, because the helper first has to
        // wait out the time limit of the unanswered call.
        const QList<QImage> frames = stream.read(3, 30000);
        QCOMPARE(frames.size(), 3);
        for (const QImage& frame : frames)
            QVERIFY(showsWindowAt(frame, {100, 50}, {110, 75}));
        // Three frames need three answered requests, so at least a fourth must have been seen.
        // Without this check the test would also pass if the stall had never happened.
        QVERIFY2(kwin.screenshot().seen(method) > frames.size(), "the unanswered step was not taken");
    }

    void aLargeWindowIsScaledIntoTheFrame()
    {
        FakeKWin kwin(true);
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.metadata = activeWindowAnswer({400, 100});
        // May start uninitialised, since the loop below writes all 40,000 pixels.
        QByteArray pixels(400 * 100 * 4, Qt::Uninitialized);
        auto* p = reinterpret_cast<quint32*>(pixels.data());
        // i % 400 is the column, so columns 0 to 199 are red and 200 to 399 are blue in each row.
        for (int i = 0; i < 400 * 100; ++i)
            p[i] = (i % 400) < 200 ? 0xffff0000u : 0xff0000ffu; // red left half, blue right half
        behaviour.pixels = pixels;
        behaviour.windowInfo = normalWindow();
        kwin.setBehaviour(behaviour);
        const QSize frameSize(200, 100);
        FrameStream stream(frameSize, streamArguments(frameSize, 60, "1"));
        const QList<QImage> frames = stream.read(1, 5000);
        QCOMPARE(frames.size(), 1);
        const QImage& frame = frames.at(0);
        // 400 × 100 fits as 200 × 50 at (0, 25).
        QCOMPARE(frame.pixel(0, 24), qRgb(0, 0, 0));
        // The window fills rows 25 to 74. Halved, the colour change at column 200 falls between x
        // 99 and x 100, and the pixels on either side must not have blended.
        QCOMPARE(frame.pixel(0, 25), qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(99, 74), qRgb(255, 0, 0));
        QCOMPARE(frame.pixel(100, 25), qRgb(0, 0, 255));
        QCOMPARE(frame.pixel(199, 74), qRgb(0, 0, 255));
        QCOMPARE(frame.pixel(199, 75), qRgb(0, 0, 0));
        // The cursor "1" on the command line has to arrive at KWin as the option.
        QCOMPARE(kwin.calls().at(0).options.value("include-cursor").toBool(), true);
    }

    void aLockedScreenStreamsBlackAtTheRate()
    {
        FakeKWin kwin(true, true);
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        behaviour.screenLocked = true;
        kwin.setBehaviour(behaviour);
        const QSize frameSize(64, 32);
        QElapsedTimer clock;
        // Started before the helper, so its start-up time counts as well. That can only lengthen
        // the measured time and never breaks the lower bound.
        clock.start();
        FrameStream stream(frameSize, streamArguments(frameSize, 20));
        const QList<QImage> frames = stream.read(5, 5000);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(frames.size(), 5);
        for (const QImage& frame : frames)
            QVERIFY(isBlack(frame));
        // The first frame comes at once, then one every 50 ms.
        QVERIFY2(elapsed >= 190 && elapsed < 1500, qPrintable(QString::number(elapsed)));
        // While the screen is locked KWin is not even asked for a picture, so nothing of the
        // session is fetched and then thrown away.
        QVERIFY(kwin.calls().isEmpty());
    }

    // The recording helper ends an area stream with SIGTERM at a pause or
    // stop, and its encoder times frames by their arrival. While KWin is
    // slow to answer, the stream ends at once and sends the frame that went
    // out last once more, so that the recording lasts until the stop.
    void anAreaStreamStoppedWhileKWinIsSlowEndsWithItsLastFrame()
    {
        FakeKWin kwin(false, true);
        QVERIFY(kwin.isValid());
        const QSize frameSize(64, 32);
        Behaviour behaviour;
        // The captured picture has the size of the frame, so no scaling is involved in comparing
        // the first and last frames.
        behaviour.metadata = FakeScreenShot::metadataFor(quint32(frameSize.width()), quint32(frameSize.height()));
        behaviour.pixels = patternBytes(qint64(frameSize.width()) * frameSize.height());
        behaviour.answerCalls = 1; // then KWin is busy
        kwin.setBehaviour(behaviour);
        // The area is 64 x 32 at (10, 20), shown at the same size with 20 fps, no cursor and no
        // pointer descriptor. The mode is named because FrameStream is otherwise used for the
        // blackbox stream.
        FrameStream stream(frameSize, {"10", "20", "64", "32", "64", "32", "20", "0", "-"},
                           QProcessEnvironment::systemEnvironment(), QStringLiteral("--area-v1"));
        const QList<QImage> first = stream.read(1, 10000);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QCOMPARE(first.size(), 1);
        QCOMPARE(kwin.calls().at(0).method, QStringLiteral("CaptureArea"));
        // The next frames are asked for and not answered, for longer than a
        // frame's period at 20 fps: only then is the last frame owed once
        // more. (On a busy machine the next request can go out before the
        // first frame does.)
        QTRY_VERIFY_WITH_TIMEOUT(kwin.calls().size() >= 2 && sinceFirst.elapsed() > 2 * 1000 / 20, 10000);
        // Sent while a request to KWin is still open, so the helper has to react to the signal
        // without waiting for that answer.
        stream.terminate();
        // Asks for two frames although one is expected: this way a surplus frame would be noticed.
        const QList<QImage> last = stream.read(2, 10000);
        QCOMPARE(last.size(), 1);
        QCOMPARE(last.at(0), first.at(0));
        // The repeated frame was written in full before the helper ended.
        QCOMPARE(stream.leftover(), 0);
        QCOMPARE(stream.waitForExit(10000), 0);
    }

    void aReaderThatGoesAwayEndsTheStream()
    {
        FakeKWin kwin(true);
        QVERIFY(kwin.isValid());
        Behaviour behaviour;
        // Gives black frames without any picture transfer, so the test only concerns the output
        // side.
        behaviour.errorName = kwinError + "NoActiveWindow";
        kwin.setBehaviour(behaviour);
        // 512 * 512 * 4 bytes is 1 MiB against the usual 64 KiB of a Linux pipe, so the helper has
        // to wait for its reader within a frame.
        const QSize frameSize(512, 512); // a frame larger than the pipe holds
        FrameStream stream(frameSize, streamArguments(frameSize, 60));
        QCOMPARE(stream.read(1, 5000).size(), 1);
        stream.closePipe();
        // The failed write has to end in a regular exit with 3, the same code as for a reply that
        // cannot be written, and not in death by SIGPIPE.
        QCOMPARE(stream.waitForExit(5000), 3);
    }

    void aStreamWithoutABusExitsWith3()
    {
        // Only the helper's environment gets the dead address; the test keeps its own bus.
        FrameStream stream({16, 16}, streamArguments({16, 16}),
                           environmentWith("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"));
        QVERIFY(stream.read(1, 3000).isEmpty());
        // Exit code 3 sets a missing bus apart from a refused command line, 2, and from a KWin
        // answer the stream cannot go on with, 4.
        QCOMPARE(stream.waitForExit(5000), 3);
    }
};

GLIMMORA_TEST_MAIN(FramesnareTest)
#include "tst_framesnare.moc"
