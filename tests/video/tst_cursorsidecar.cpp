/*
 * Checks the reader of the cursor sidecar, a JSON file beside the video, and the rules of the
 * track it produces. Most cases start from one valid sidecar, apply a Mutation to its JSON object,
 * write it and state whether readTrack accepts it. Other tests replace the file by a link, a
 * folder or an oversized file, or look at what the outputs hold after success and failure.
 * trackRules skips the file and calls valid() on tracks built in memory.
 */
#include "support/testsession.h"
#include "video/videocursortrack.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace glimmora;

namespace {

using Mutation = std::function<void(QJsonObject&)>;

// The one text expected for refusals of different kinds, from a wrong digest to a folder in place
// of the file.
const QString kMessage = QStringLiteral(
    "Die getrennten Cursordaten sind beschädigt oder gehören nicht zu diesem Video.");
// 32 * 1024 * 1024 bytes.
constexpr qint64 kLimit = 33'554'432;

QJsonObject sample(double time, double x, double y, bool visible = true)
{
    return {{"timeMs", time}, {"x", x}, {"y", y}, {"visible", visible}};
}

QJsonObject press(double time, double button, double x, double y)
{
    return {{"timeMs", time}, {"button", button}, {"x", x}, {"y", y}};
}

QJsonObject key(double time, double code, double modifiers)
{
    return {{"timeMs", time}, {"key", code}, {"modifiers", modifiers}};
}

// Replaces element `index` of the array under `name`.
Mutation setElement(const char* name, int index, QJsonObject element)
{
    // toArray() returns a copy, so the changed array must be inserted again or the root would stay
    // as it was. The index has to exist already.
    return [=](QJsonObject& root) {
        QJsonArray array = root.value(QLatin1String(name)).toArray();
        array[index] = element;
        root.insert(QLatin1String(name), array);
    };
}

Mutation setKey(const char* name, QJsonValue value)
{
    // Replaces the value if the key exists and adds it otherwise, which the extra key row relies
    // on.
    return [=](QJsonObject& root) { root.insert(QLatin1String(name), value); };
}

Mutation removeKey(const char* name)
{
    return [=](QJsonObject& root) { root.remove(QLatin1String(name)); };
}

Mutation both(Mutation a, Mutation b)
{
    // The changes run in the order given, on the same object, so the second sees the result of the
    // first.
    return [=](QJsonObject& root) {
        a(root);
        b(root);
    };
}

} // namespace

// Lets a function be a table column. An empty Mutation is a valid value too and has its own
// meaning in mutatedSidecars().
Q_DECLARE_METATYPE(Mutation)

class TestCursorSidecar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void mutatedSidecars_data();
    void mutatedSidecars();
    void missingSidecarIsAnEmptyTrack();
    void symbolicLinkIsRefused();
    void directoryIsRefused();
    void sizeLimit_data();
    void sizeLimit();
    void eventsAfterTheVideoAreDropped();
    void failureLeavesTheOutputsAlone();
    void sourceHashStreamsTheFile();
    void trackRules_data();
    void trackRules();

private:
    // A 1920 x 1080, 10,000 ms sidecar of format 2 for the test video.
    QJsonObject sidecar() const;
    void writeSidecar(const QByteArray& bytes) const;
    bool read(QSize size, qint64 duration, VideoCursorTrack* track = nullptr,
              QString* error = nullptr, bool* defaultVisible = nullptr,
              QByteArray* bytes = nullptr) const;

    // Replaced before each test and each table row; letting go of the old object deletes its
    // folder, so no sidecar carries over.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_video;
    QByteArray m_digest;
};

void TestCursorSidecar::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_video = m_dir->filePath(QStringLiteral("capture.mp4"));
    QByteArray content;
    // The bytes follow a fixed pattern (0, 7, 14 and so on, modulo 256), so the digest is the same
    // in each run.
    for (int i = 0; i < 100000; ++i)
        content.append(char(i * 7));
    QFile file(m_video);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Computed from the bytes in memory, which makes it independent of the sourceHash() under
    // test. toHex() writes lower case.
    m_digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

QJsonObject TestCursorSidecar::sidecar() const
{
    // Sits close to several limits on purpose of the rows below: sample times rise strictly, the
    // last press is half a pixel inside the 1920 x 1080 frame, and the third sample lies far
    // outside it, which is allowed because it is hidden. Visibility is false so that a test
    // starting from true can see it being written.
    return {
        {"version", 2},
        {"sourceWidth", 1920},
        {"sourceHeight", 1080},
        {"durationMs", 10000},
        {"sourceSha256", QString::fromLatin1(m_digest)},
        {"defaultVisible", false},
        {"samples",
         QJsonArray{sample(0, 10, 10), sample(100, 20.5, 30.25), sample(200, -40, 9000, false)}},
        {"inputEvents",
         QJsonArray{press(50, 1, 5, 5), key(60, Qt::Key_A, Qt::ControlModifier),
                    press(70, 2, 1919.5, 1079.5)}},
    };
}

void TestCursorSidecar::writeSidecar(const QByteArray& bytes) const
{
    QFile file(m_video + QStringLiteral(".cursor.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

bool TestCursorSidecar::read(QSize size, qint64 duration, VideoCursorTrack* track, QString* error,
                             bool* defaultVisible, QByteArray* bytes) const
{
    VideoCursorTrack localTrack;
    QString localError;
    bool localVisible = true;
    return readTrack(m_video, size, duration, track ? track : &localTrack,
                     defaultVisible ? defaultVisible : &localVisible, bytes,
                     error ? error : &localError);
}

void TestCursorSidecar::mutatedSidecars_data()
{
    QTest::addColumn<Mutation>("mutation");
    QTest::addColumn<QSize>("videoSize");
    QTest::addColumn<qint64>("videoDuration");
    QTest::addColumn<bool>("accepted");

    const QSize video(1920, 1080);
    // Means that the caller knows no video size; the comparison with the recorded size is then
    // left out.
    const QSize absent(-1, -1);
    const Mutation none = [](QJsonObject&) {};
    // Format 1 has no input events, so the key must be missing and not merely empty.
    const Mutation firstVersion = both(setKey("version", 1), removeKey("inputEvents"));
    const qint64 d = 10000;

    QTest::newRow("format 2") << none << video << d << true;
    QTest::newRow("format 1") << firstVersion << video << d << true;
    QTest::newRow("format 1 with input events") << setKey("version", 1) << video << d << false;
    QTest::newRow("format 2 without input events")
        << removeKey("inputEvents") << video << d << false;
    // The samples are still there, but format 2 demands at least one event. The reverse, events
    // without samples, is accepted in the next row.
    QTest::newRow("format 2, no events")
        << setKey("inputEvents", QJsonArray()) << video << d << false;
    QTest::newRow("format 2, events but no samples")
        << setKey("samples", QJsonArray()) << video << d << true;
    QTest::newRow("format 1, no samples")
        << both(firstVersion, setKey("samples", QJsonArray())) << video << d << false;
    // The set of keys is fixed: one unknown key is enough for a refusal.
    QTest::newRow("extra key") << setKey("comment", QStringLiteral("x")) << video << d << false;
    QTest::newRow("format 3") << setKey("version", 3) << video << d << false;
    QTest::newRow("version as text")
        << setKey("version", QStringLiteral("2")) << video << d << false;
    QTest::newRow("version with fraction") << setKey("version", 1.5) << video << d << false;
    QTest::newRow("default visibility as number")
        << setKey("defaultVisible", 1) << video << d << false;
    QTest::newRow("samples not an array")
        << setKey("samples", QJsonObject()) << video << d << false;

    QTest::newRow("digest in upper case")
        << setKey("sourceSha256", QString::fromLatin1(m_digest).toUpper()) << video << d << false;
    // A well-formed digest that belongs to other content, so only the comparison with the video
    // can refuse it.
    QTest::newRow("digest of other data")
        << setKey("sourceSha256",
                  QString::fromLatin1(
                      QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex()))
        << video << d << false;
    QTest::newRow("digest one character short")
        << setKey("sourceSha256", QString::fromLatin1(m_digest.left(63))) << video << d << false;

    QTest::newRow("other recorded height") << setKey("sourceHeight", 1200) << video << d << false;
    // The same height as in the row above passes once there is no video size to compare it with.
    QTest::newRow("other height, no video size")
        << setKey("sourceHeight", 1200) << absent << d << true;
    QTest::newRow("width 16,385") << setKey("sourceWidth", 16385) << absent << d << false;
    QTest::newRow("width 0") << setKey("sourceWidth", 0) << absent << d << false;
    // Each side is within its own limit, but 16384 * 4000 = 65,536,000 pixels.
    QTest::newRow("above 64 million pixels")
        << both(setKey("sourceWidth", 16384), setKey("sourceHeight", 4000)) << absent << d << false;

    // The two durations may differ by up to 200 ms in either direction; 201 is refused on both
    // sides.
    QTest::newRow("duration 150 ms longer") << setKey("durationMs", 10150) << video << d << true;
    QTest::newRow("duration 200 ms shorter") << setKey("durationMs", 9800) << video << d << true;
    QTest::newRow("duration 201 ms longer") << setKey("durationMs", 10201) << video << d << false;
    QTest::newRow("duration 201 ms shorter") << setKey("durationMs", 9799) << video << d << false;
    // A video duration of 0 switches the comparison off. The sidecar's own range, above 0 and up
    // to 86,400,000 ms, still holds in the two rows after it.
    QTest::newRow("other duration, none given")
        << setKey("durationMs", 20000) << video << qint64(0) << true;
    QTest::newRow("duration 0") << setKey("durationMs", 0) << video << qint64(0) << false;
    QTest::newRow("duration above a day")
        << setKey("durationMs", 86400001) << video << qint64(0) << false;

    // Sample times must rise strictly, so an equal time is refused just like a smaller one. Input
    // events, further down, may share a time.
    QTest::newRow("samples at the same time")
        << setElement("samples", 1, sample(0, 1, 1)) << video << d << false;
    QTest::newRow("samples out of order")
        << setElement("samples", 2, sample(50, 1, 1)) << video << d << false;
    QTest::newRow("sample time with fraction")
        << setElement("samples", 1, sample(12.5, 1, 1)) << video << d << false;
    // Times must lie before the end: 10000 in a sidecar of 10000 ms is already too late.
    QTest::newRow("sample at the sidecar's end")
        << setElement("samples", 2, sample(10000, 1, 1)) << video << qint64(0) << false;
    // The longer sidecar is within the tolerance and 10100 lies before its end, but not before the
    // video's end at 10000. A late sample is refused, whereas late input events are dropped.
    QTest::newRow("sample after the video's end")
        << both(setKey("durationMs", 10150), setElement("samples", 2, sample(10100, 1, 1))) << video
        << d << false;
    // A visible position must satisfy 0 <= x < width, and likewise for y. Hidden samples may lie
    // outside the frame, but not beyond 65,536.
    QTest::newRow("visible sample at x = width")
        << setElement("samples", 1, sample(100, 1920, 5)) << video << d << false;
    QTest::newRow("hidden sample at x = width")
        << setElement("samples", 1, sample(100, 1920, 5, false)) << video << d << true;
    QTest::newRow("visible sample at y = -0.5")
        << setElement("samples", 1, sample(100, 5, -0.5)) << video << d << false;
    QTest::newRow("hidden sample beyond 65,536")
        << setElement("samples", 1, sample(100, 70000, 5, false)) << video << d << false;
    // The lambda is called on the spot; it only builds the changed sample that becomes the row's
    // Mutation.
    QTest::newRow("sample with a fifth key") << [] {
        QJsonObject s = sample(100, 1, 1);
        s.insert(QLatin1String("image"), 1);
        return setElement("samples", 1, s);
    }() << video << d << false;
    QTest::newRow("sample not an object")
        << setElement("samples", 1, QJsonObject()) << video << d << false;

    QTest::newRow("events at the same time")
        << setElement("inputEvents", 1, key(50, Qt::Key_F5, 0)) << video << d << true;
    QTest::newRow("events out of order")
        << setElement("inputEvents", 1, key(40, Qt::Key_F5, 0)) << video << d << false;
    // Buttons use Qt's bit values: 1 left, 2 right, 4 middle. 3 and 5 would be two buttons at once
    // and are refused like 0.
    QTest::newRow("right button") << setElement("inputEvents", 0, press(50, 2, 5, 5)) << video << d
                                  << true;
    QTest::newRow("middle button")
        << setElement("inputEvents", 0, press(50, 4, 5, 5)) << video << d << true;
    QTest::newRow("button 3") << setElement("inputEvents", 0, press(50, 3, 5, 5)) << video << d
                              << false;
    QTest::newRow("button 5") << setElement("inputEvents", 0, press(50, 5, 5, 5)) << video << d
                              << false;
    QTest::newRow("button 0") << setElement("inputEvents", 0, press(50, 0, 5, 5)) << video << d
                              << false;
    QTest::newRow("press at x = width")
        << setElement("inputEvents", 0, press(50, 1, 1920, 5)) << video << d << false;
    // An event is either a press or a key, so fields of both kinds in one object are refused.
    QTest::newRow("press with a key") << [] {
        QJsonObject e = press(50, 1, 5, 5);
        e.insert(QLatin1String("key"), 65);
        return setElement("inputEvents", 0, e);
    }() << video << d << false;
    QTest::newRow("event at the sidecar's end")
        << setElement("inputEvents", 2, key(10000, Qt::Key_F5, 0)) << video << qint64(0) << false;
    QTest::newRow("Control+A") << setElement("inputEvents", 1,
                                             key(60, Qt::Key_A, Qt::ControlModifier))
                               << video << d << true;
    // Shift and a letter is ordinary text input, which the track does not accept; Control and the
    // same letter is a shortcut.
    QTest::newRow("Shift+A is typing")
        << setElement("inputEvents", 1, key(60, Qt::Key_A, Qt::ShiftModifier)) << video << d
        << false;
    QTest::newRow("modifier bit outside the mask")
        << setElement("inputEvents", 1, key(60, Qt::Key_A, Qt::ControlModifier | 0x01000000))
        << video << d << false;
    // F1 is allowed with other modifiers, so the keypad bit alone causes the refusal.
    QTest::newRow("keypad modifier")
        << setElement("inputEvents", 1, key(60, Qt::Key_F1, Qt::KeypadModifier)) << video << d
        << false;
    // One above Qt::Key_unknown (0x01ffffff), the highest key code in Qt.
    QTest::newRow("key code beyond Qt's")
        << setElement("inputEvents", 1, key(60, 0x02000000, 0)) << video << d << false;

    QTest::newRow("not an object") << Mutation() << video << d << false;
}

void TestCursorSidecar::mutatedSidecars()
{
    QFETCH(Mutation, mutation);
    QFETCH(QSize, videoSize);
    QFETCH(qint64, videoDuration);
    QFETCH(bool, accepted);

    QJsonObject root = sidecar();
    // Without a function the row means a root of the wrong kind: the valid object is wrapped in an
    // array.
    if (mutation) {
        mutation(root);
        writeSidecar(QJsonDocument(root).toJson());
    } else {
        writeSidecar(QJsonDocument(QJsonArray{root}).toJson());
    }

    VideoCursorTrack track;
    QString error;
    bool visible = true;
    QCOMPARE(read(videoSize, videoDuration, &track, &error, &visible), accepted);
    if (!accepted) {
        QCOMPARE(error, kMessage);
        return;
    }
    QVERIFY(track.valid());
    QCOMPARE(track.sourceSize,
             QSize(root.value("sourceWidth").toInt(), root.value("sourceHeight").toInt()));
    QCOMPARE(track.samples.size(), root.value("samples").toArray().size());
    // For format 1 the missing key gives an empty array, so the track is expected to have no
    // events.
    QCOMPARE(track.inputEvents.size(), root.value("inputEvents").toArray().size());
    QCOMPARE(visible, false);
}

void TestCursorSidecar::missingSidecarIsAnEmptyTrack()
{
    VideoCursorTrack track;
    // The outputs start with old values so that the test sees each one being reset: no size, no
    // entries, visible by default and no bytes.
    track.sourceSize = QSize(5, 5);
    track.samples.append(VideoCursorSample());
    bool visible = false;
    QByteArray bytes = "stale";
    QString error;
    QVERIFY(read(QSize(1920, 1080), 10000, &track, &error, &visible, &bytes));
    QCOMPARE(track.sourceSize, QSize(-1, -1));
    QVERIFY(track.samples.isEmpty() && track.inputEvents.isEmpty());
    QVERIFY(visible);
    QVERIFY(bytes.isEmpty());
}

void TestCursorSidecar::symbolicLinkIsRefused()
{
    // The link points to a complete, valid sidecar, so the link itself is the only reason for the
    // refusal.
    const QString target = m_dir->filePath(QStringLiteral("elsewhere.json"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(sidecar()).toJson());
    file.close();
    QVERIFY(QFile::link(target, m_video + QStringLiteral(".cursor.json")));
    QString error;
    QVERIFY(!read(QSize(1920, 1080), 10000, nullptr, &error));
    QCOMPARE(error, kMessage);

    // A dangling link is refused as well rather than taken for no sidecar.
    QVERIFY(QFile::remove(target));
    QVERIFY(!read(QSize(1920, 1080), 10000, nullptr, &error));
}

void TestCursorSidecar::directoryIsRefused()
{
    // A folder of that name counts as a damaged sidecar, not as a missing one.
    QVERIFY(QDir().mkdir(m_video + QStringLiteral(".cursor.json")));
    QString error;
    QVERIFY(!read(QSize(1920, 1080), 10000, nullptr, &error));
    QCOMPARE(error, kMessage);
}

void TestCursorSidecar::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exactly 32 MiB") << kLimit << true;
    QTest::newRow("one byte more") << kLimit + 1 << false;
}

// A valid sidecar padded with white space to the size.
void TestCursorSidecar::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    QByteArray bytes = QJsonDocument(sidecar()).toJson(QJsonDocument::Compact);
    // White space after the root object is valid JSON, so the size is the only thing that differs
    // between the two rows.
    bytes.append(QByteArray(size - bytes.size(), ' '));
    writeSidecar(bytes);
    QByteArray copy;
    QCOMPARE(read(QSize(1920, 1080), 10000, nullptr, nullptr, nullptr, &copy), accepted);
    if (accepted)
        QVERIFY(copy == bytes);
}

// A 9,980 ms video with a 10,000 ms sidecar: the press at 9,990 ms is gone,
// everything before it stays.
void TestCursorSidecar::eventsAfterTheVideoAreDropped()
{
    QJsonObject root = sidecar();
    // An event must lie before the video's end of 9980 to stay: 9979 does, 9980 and 9990 do not.
    // The 20 ms between the two durations are within the tolerance, so the file as a whole is
    // accepted.
    root.insert("inputEvents",
                QJsonArray{press(50, 1, 5, 5), key(9979, Qt::Key_F2, 0), press(9980, 1, 6, 6),
                           press(9990, 2, 7, 7)});
    writeSidecar(QJsonDocument(root).toJson());
    VideoCursorTrack track;
    QVERIFY(read(QSize(1920, 1080), 9980, &track));
    QCOMPARE(track.inputEvents.size(), 2);
    QCOMPARE(track.inputEvents.at(0).button, 1);
    QCOMPARE(track.inputEvents.at(0).position, QPointF(5, 5));
    // A press carries Key_unknown in its key field.
    QCOMPARE(track.inputEvents.at(0).key, int(Qt::Key_unknown));
    QCOMPARE(track.inputEvents.at(1).timeMs, qint64(9979));
    QCOMPARE(track.inputEvents.at(1).key, int(Qt::Key_F2));
    QCOMPARE(track.samples.size(), 3);
    QCOMPARE(track.samples.at(1).x, 20.5);
    QVERIFY(track.samples.at(1).image.isNull());
    QVERIFY(!track.samples.at(2).visible);

    // Without a duration nothing is dropped.
    QVERIFY(read(QSize(1920, 1080), 0, &track));
    // All four times lie before the sidecar's own end at 10000.
    QCOMPARE(track.inputEvents.size(), 4);
}

void TestCursorSidecar::failureLeavesTheOutputsAlone()
{
    QJsonObject root = sidecar();
    // Differs from the video height of 1080 passed below, so the read fails after well-formed JSON
    // was loaded.
    root.insert("sourceHeight", 1200);
    writeSidecar(QJsonDocument(root).toJson());

    VideoCursorTrack track;
    track.sourceSize = QSize(7, 7);
    bool visible = false;
    QByteArray bytes = "kept";
    QString error;
    QVERIFY(!read(QSize(1920, 1080), 10000, &track, &error, &visible, &bytes));
    QCOMPARE(track.sourceSize, QSize(7, 7));
    QVERIFY(!visible);
    QCOMPARE(bytes, QByteArray("kept"));
    QCOMPARE(error, kMessage);

    // Missing required outputs are a failure, not a crash.
    QVERIFY(!readTrack(m_video, QSize(-1, -1), 0, nullptr, &visible, nullptr, &error));
    QVERIFY(!readTrack(m_video, QSize(-1, -1), 0, &track, nullptr, nullptr, &error));
}

void TestCursorSidecar::sourceHashStreamsTheFile()
{
    QCOMPARE(sourceHash(m_video), m_digest);
    const QString abc = m_dir->filePath(QStringLiteral("abc"));
    QFile file(abc);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    // The published SHA-256 test value for "abc", which ties the function to the standard and not
    // just to Qt's own hash.
    QCOMPARE(sourceHash(abc),
             QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A folder and a missing file both give an empty digest, so callers can tell failure from any
    // real hash of 64 characters.
    QVERIFY(sourceHash(m_dir->path()).isEmpty());
    QVERIFY(sourceHash(m_dir->filePath(QStringLiteral("missing"))).isEmpty());
}

void TestCursorSidecar::trackRules_data()
{
    QTest::addColumn<VideoCursorTrack>("track");
    QTest::addColumn<bool>("valid");

    VideoCursorTrack base;
    base.sourceSize = QSize(100, 100);
    VideoCursorSample s;
    s.x = 10;
    s.y = 10;
    base.samples = {s};
    QTest::newRow("one sample") << base << true;

    // Each row changes its own copy of the base track, so no row affects another.
    const auto with = [&](auto change) {
        VideoCursorTrack t = base;
        change(t);
        return t;
    };
    // Leaves the button and position at their defaults, as a key event must not look like a press.
    const auto keyEvent = [](int code, int modifiers) {
        VideoInputEvent e;
        e.key = code;
        e.modifiers = modifiers;
        return e;
    };
    const auto withKey = [&](int code, int modifiers) {
        return with([&](VideoCursorTrack& t) { t.inputEvents = {keyEvent(code, modifiers)}; });
    };

    // The base has no input events either, so this track holds nothing at all.
    QTest::newRow("empty lists") << with([](VideoCursorTrack& t) { t.samples.clear(); }) << false;
    QTest::newRow("no size") << with([](VideoCursorTrack& t) { t.sourceSize = QSize(-1, -1); })
                             << false;
    QTest::newRow("too large") << with([](VideoCursorTrack& t) {
        t.sourceSize = QSize(16384, 4000);
    }) << false;
    QTest::newRow("cursor picture 512 px") << with([](VideoCursorTrack& t) {
        // Only the dimensions matter here. The hotspot must be a pixel of the picture, and 511 is
        // the last one in 512; in the 8 x 8 picture below, 8 is one too far.
        t.samples[0].image = QImage(512, 512, QImage::Format_ARGB32);
        t.samples[0].hotspot = QPoint(511, 511);
    }) << true;
    QTest::newRow("cursor picture 513 px") << with([](VideoCursorTrack& t) {
        t.samples[0].image = QImage(513, 4, QImage::Format_ARGB32);
    }) << false;
    QTest::newRow("hotspot outside the picture") << with([](VideoCursorTrack& t) {
        t.samples[0].image = QImage(8, 8, QImage::Format_ARGB32);
        t.samples[0].hotspot = QPoint(8, 0);
    }) << false;
    QTest::newRow("sample time beyond a day")
        << with([](VideoCursorTrack& t) { t.samples[0].timeMs = 86400001; }) << false;
    QTest::newRow("sample not finite") << with([](VideoCursorTrack& t) {
        t.samples[0].x = std::numeric_limits<double>::infinity();
    }) << false;

    // Function keys count with or without modifiers. Letters and space need Control or Meta; Alt
    // alone is not enough, as the refused Alt+A shows.
    QTest::newRow("F24 alone") << withKey(Qt::Key_F24, 0) << true;
    QTest::newRow("Shift+F1") << withKey(Qt::Key_F1, Qt::ShiftModifier) << true;
    QTest::newRow("Meta+A") << withKey(Qt::Key_A, Qt::MetaModifier) << true;
    QTest::newRow("Control+space") << withKey(Qt::Key_Space, Qt::ControlModifier) << true;
    QTest::newRow("Alt+A is typing") << withKey(Qt::Key_A, Qt::AltModifier) << false;
    QTest::newRow("A alone") << withKey(Qt::Key_A, 0) << false;
    // The arrow and Home keys are accepted with Control or Alt but not alone.
    QTest::newRow("Control+Left") << withKey(Qt::Key_Left, Qt::ControlModifier) << true;
    QTest::newRow("Alt+Home") << withKey(Qt::Key_Home, Qt::AltModifier) << true;
    QTest::newRow("Left alone") << withKey(Qt::Key_Left, 0) << false;
    QTest::newRow("Shift+Tab") << withKey(Qt::Key_Tab, Qt::ShiftModifier) << false;
    // Control does not help with these keys, although it makes a letter acceptable.
    QTest::newRow("Control+Backtab") << withKey(Qt::Key_Backtab, Qt::ControlModifier) << false;
    QTest::newRow("Control+keypad Enter") << withKey(Qt::Key_Enter, Qt::ControlModifier) << false;
    QTest::newRow("Control+Print") << withKey(Qt::Key_Print, Qt::ControlModifier) << false;
    QTest::newRow("Shift alone") << withKey(Qt::Key_Shift, Qt::ShiftModifier) << false;
    // Samples are not required as long as there is at least one event.
    QTest::newRow("only events") << with([&](VideoCursorTrack& t) {
        t.samples.clear();
        t.inputEvents = {keyEvent(Qt::Key_F3, 0)};
    }) << true;
    QTest::newRow("press at the width") << with([](VideoCursorTrack& t) {
        VideoInputEvent e;
        e.button = 1;
        // The base is 100 wide, so 99.5 would be inside and 100 is not.
        e.position = QPointF(100, 5);
        t.inputEvents = {e};
    }) << false;
}

void TestCursorSidecar::trackRules()
{
    QFETCH(VideoCursorTrack, track);
    QFETCH(bool, valid);
    QCOMPARE(track.valid(), valid);
}

GLIMMORA_TEST_MAIN(TestCursorSidecar)
#include "tst_cursorsidecar.moc"
