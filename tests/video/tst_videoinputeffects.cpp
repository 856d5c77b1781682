/*
 * Paints click rings, shortcut labels and cursors onto a plain gray frame and checks the result at
 * chosen pixels. Builders make the events and a track with one cursor sample; paint() runs the
 * painter, and probe() reads a pixel that near() compares with an expected colour, often one
 * computed by over(). Where the question is whether anything was drawn, the tests compare the
 * image's cacheKey, because an untouched picture comes back as the same shared image. Positions
 * and times in the tables are tied to a 200 x 200 frame and to the constants below, so changing
 * one of these means working out the offsets again.
 */
#include "support/testsession.h"
#include "video/videoinputeffects.h"

#include <QTest>

#include <cmath>

using namespace glimmora;

namespace {

const QColor kGray(128, 128, 128);
const QColor kLeft(0xFF, 0xBD, 0x4A);
const QColor kRight(0x49, 0xC6, 0xFF);
// The click and the cursor are far enough apart that their test pixels do not disturb each other.
const QPoint kClick(100, 100);
const QPoint kCursor(60, 60);

QImage grayFrame(QSize size = QSize(200, 200))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(kGray);
    return image;
}

// The default position is the middle of the pixel kClick. A ring of radius 22 then has its middle
// line on the centre of the pixel 22 steps away, where the colour is least mixed with its
// surroundings.
VideoInputEvent mouse(qint64 time, int button,
                      QPointF position = QPointF(kClick) + QPointF(0.5, 0.5))
{
    VideoInputEvent event;
    event.timeMs = time;
    event.button = button;
    event.position = position;
    event.key = Qt::Key_unknown;
    return event;
}

// Button and position keep their defaults. The modifiers are Qt::KeyboardModifier flags held in an
// int.
VideoInputEvent shortcut(qint64 time, int key, int modifiers)
{
    VideoInputEvent event;
    event.timeMs = time;
    event.key = key;
    event.modifiers = modifiers;
    return event;
}

// A track with one cursor sample at kCursor from time 0 (hidden unless
// asked) and the given events.
VideoCursorTrack track(QSize size, QList<VideoInputEvent> events, bool cursorShown = false)
{
    // From here on the name means the local variable and hides the function.
    VideoCursorTrack track;
    track.sourceSize = size;
    VideoCursorSample sample;
    // The position is a whole number, so it is the corner between four pixels and not a pixel
    // centre. Pixels at offset -1 and 0 are therefore equally near to it.
    sample.x = kCursor.x();
    sample.y = kCursor.y();
    sample.visible = cursorShown;
    track.samples = {sample};
    track.inputEvents = std::move(events);
    return track;
}

// Compares channel by channel and ignores alpha. Tolerances above 0 allow for antialiasing and
// rounding; 0 is used where a pixel must be untouched or fully covered.
bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(QColor c)
{
    return QByteArray::number(c.red()) + "," + QByteArray::number(c.green()) + ","
        + QByteArray::number(c.blue()) + "," + QByteArray::number(c.alpha());
}

// The colour of a pixel of the drawn picture, made opaque.
QColor probe(const QImage& image, QPoint p)
{
    return image.convertToFormat(QImage::Format_ARGB32).pixelColor(p);
}

// Plain alpha blending onto an opaque colour. Black at 127 / 255 over gray 128 gives 128 * 128 /
// 255, rounded to 64 in each channel.
QColor over(QColor top, double alpha, QColor below)
{
    return QColor(qRound(top.red() * alpha + below.red() * (1 - alpha)),
                  qRound(top.green() * alpha + below.green() * (1 - alpha)),
                  qRound(top.blue() * alpha + below.blue() * (1 - alpha)));
}

// Failure is reported as a warning and as a null image, so callers have to check the result before
// they trust a colour read from it.
QImage paint(const QImage& screen, const VideoPresentation& presentation,
             const VideoCursorTrack& track, qint64 time)
{
    QString error;
    const QImage result = paintInputEffects(screen, presentation, track, time, &error);
    if (result.isNull())
        qWarning("paintInputEffects failed: %s", qPrintable(error));
    return result;
}

} // namespace

class TestVideoInputEffects : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clicks_data();
    void clicks();
    void unitFollowsFrameSize_data();
    void unitFollowsFrameSize();
    void clickLifetime_data();
    void clickLifetime();
    void shortcutLabel_data();
    void shortcutLabel();
    void onlyTheLatestShortcutIsShown();
    void longLabelShrinksIntoTheFrame();
    void cursorShapes_data();
    void cursorShapes();
    void cursorAndClicksAreIndependent();
    void recordedCursorPicture();
    void invalidRecordedCursorPicture_data();
    void invalidRecordedCursorPicture();
    void nothingToDrawLeavesThePicture_data();
    void nothingToDrawLeavesThePicture();
};

// A 200 x 200 frame has the effect unit 0.5; click scale 4 makes the click
// size 2: a fresh click has radius 22 px and a ring 5.5 px wide.
void TestVideoInputEffects::clicks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<int>("style");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QColor>("expected");

    // An invalid colour stands for no choice, and the click then takes the colour of its button.
    // The button values equal Qt's: 1 left, 2 right, 4 middle.
    const QColor none;
    const QColor green(0, 255, 0);
    QTest::newRow("left ring") << 1 << qint64(0) << 0 << none << none << QPoint(22, 0) << kLeft;
    QTest::newRow("right ring") << 2 << qint64(0) << 0 << none << none << QPoint(0, 22) << kRight;
    QTest::newRow("middle ring") << 4 << qint64(0) << 0 << none << none << QPoint(-22, 0) << kLeft;
    QTest::newRow("ring is hollow") << 1 << qint64(0) << 0 << none << none << QPoint(0, 0) << kGray;
    // The ring ends at 22 + 5.5 / 2 = 24.75 px, so 26 px is outside it but still within the halo.
    QTest::newRow("dark halo beside the ring")
        << 1 << qint64(0) << 0 << none << none << QPoint(26, 0)
        << over(Qt::black, 127 / 255.0, kGray);
    QTest::newRow("no halo with a chosen outline")
        << 1 << qint64(0) << 0 << none << green << QPoint(26, 0) << kGray;
    // 260 ms: radius (11 + 8.5) * 2 = 39 px, alpha factor 1 - 0.25.
    QTest::newRow("grown and faded")
        << 1 << qint64(260) << 0 << none << green << QPoint(39, 0) << over(green, 0.75, kGray);
    QTest::newRow("grown ring left its first radius")
        << 1 << qint64(260) << 0 << none << green << QPoint(22, 0) << kGray;
    QTest::newRow("chosen fill") << 1 << qint64(0) << 0 << QColor(Qt::red) << none << QPoint(0, 0)
                                 << QColor(Qt::red);
    // The inner ring passes through 13 px. The next row reads the same pixel with the single ring,
    // which shows that the colour does not come from the outer one.
    QTest::newRow("double ring, inner ring")
        << 1 << qint64(0) << 1 << none << none << QPoint(13, 0) << kLeft;
    QTest::newRow("single ring has no inner ring")
        << 1 << qint64(0) << 0 << none << none << QPoint(13, 0) << kGray;
    QTest::newRow("filled dot") << 2 << qint64(0) << 2 << none << none << QPoint(0, 0) << kRight;
    // 20 px would be inside a disc as large as the ring's radius of 22, so gray here proves that
    // the dot is smaller.
    QTest::newRow("filled dot is smaller than the ring")
        << 2 << qint64(0) << 2 << none << none << QPoint(20, 0) << kGray;
}

void TestVideoInputEffects::clicks()
{
    QFETCH(int, button);
    QFETCH(qint64, age);
    QFETCH(int, style);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);
    QFETCH(QPoint, offset);
    QFETCH(QColor, expected);

    VideoPresentation presentation;
    presentation.cursorEffects.clickScale = 4.0;
    presentation.cursorEffects.clickStyle = style;
    // The order is fill, then outline.
    presentation.cursorEffects.clickColors = {fill, outline};
    // The press is at 1000 ms, so the age is added to that. The cursor sample is hidden and cannot
    // cover a test pixel.
    const QImage out = paint(grayFrame(), presentation,
                             track(QSize(200, 200), {mouse(1000, button)}), 1000 + age);
    QVERIFY(!out.isNull());
    const QColor actual = probe(out, kClick + offset);
    QVERIFY2(near(actual, expected, 6), describe(actual).constData());
}

void TestVideoInputEffects::unitFollowsFrameSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("unit");

    // The unit is the shorter side divided by 720, kept within 0.5 and 3: 1080 / 720 = 1.5. The
    // longer side would give 2.67.
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << 1.5;
    QTest::newRow("640 x 360") << QSize(640, 360) << 0.5;
    // 120 / 720 is about 0.17, which is raised to 0.5.
    QTest::newRow("smaller than the minimum") << QSize(300, 120) << 0.5;
    QTest::newRow("1440 square") << QSize(1440, 1440) << 2.0;
    QTest::newRow("4K reaches the maximum") << QSize(3840, 2160) << 3.0;
    // 2800 / 720 is about 3.9, which is lowered to 3.
    QTest::newRow("beyond the maximum") << QSize(4400, 2800) << 3.0;
}

// A fresh click has radius 11 u: found there, and not at 0.7 or 1.4 times it.
void TestVideoInputEffects::unitFollowsFrameSize()
{
    QFETCH(QSize, size);
    QFETCH(double, unit);
    VideoPresentation presentation;
    // A chosen outline also switches off the dark halo, so it cannot darken the gray expected next
    // to the ring.
    presentation.cursorEffects.clickColors.outline = QColor(0, 255, 0);
    const double radius = 11 * unit;
    // The centre is placed so that the ring's middle falls on a pixel centre.
    const QPointF centre(60.5 - (radius - std::floor(radius)), 60.5);
    const QImage out = paint(grayFrame(size), presentation, track(size, {mouse(0, 1, centre)}), 0);
    QVERIFY(!out.isNull());
    const auto at = [&](double r) { return probe(out, QPoint(60 + int(std::floor(r)), 60)); };
    QVERIFY2(near(at(radius), QColor(0, 255, 0), 8), describe(at(radius)).constData());
    QVERIFY(near(at(0.7 * radius), kGray, 2));
    QVERIFY(near(at(1.4 * radius), kGray, 2));
}

void TestVideoInputEffects::clickLifetime_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("drawn");
    // The life is half open: a click is drawn from age 0 up to, but not including, 520 ms.
    QTest::newRow("519 ms") << qint64(519) << true;
    QTest::newRow("520 ms") << qint64(520) << false;
    QTest::newRow("before the press") << qint64(-1) << false;
}

void TestVideoInputEffects::clickLifetime()
{
    QFETCH(qint64, age);
    QFETCH(bool, drawn);
    const QImage screen = grayFrame();
    const QImage out
        = paint(screen, VideoPresentation(), track(screen.size(), {mouse(1000, 1)}), 1000 + age);
    // Shortly before its end the ring has almost faded, so a colour test would be unreliable. The
    // cacheKey changes as soon as a new picture is made, however faint the drawing.
    QCOMPARE(out.cacheKey() != screen.cacheKey(), drawn);
}

// The label box sits bottom centre, 8 px (16 u) above the lower edge.
void TestVideoInputEffects::shortcutLabel_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("shown");

    QTest::newRow("new") << qint64(0) << true << true;
    QTest::newRow("1,449 ms old") << qint64(1449) << true << true;
    // As with clicks, the end is exclusive, but a label stays for 1450 ms.
    QTest::newRow("1,450 ms old") << qint64(1450) << true << false;
    QTest::newRow("shortcuts switched off") << qint64(0) << false << false;
}

void TestVideoInputEffects::shortcutLabel()
{
    QFETCH(qint64, age);
    QFETCH(bool, visible);
    QFETCH(bool, shown);
    VideoPresentation presentation;
    presentation.shortcutsVisible = visible;
    const QImage screen = grayFrame();
    const VideoCursorTrack events
        = track(screen.size(),
                {shortcut(3000, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier)});
    const QImage out = paint(screen, presentation, events, 3000 + age);
    // The label is 234 / 255 opaque, which over gray gives about (32, 35, 42). That is far enough
    // from gray 128 for a tolerance of 4 to separate shown from not shown.
    const QColor box = over(QColor(23, 27, 34), 234 / 255.0, kGray);
    // The box ends at y = 200 - 8 = 192, so row 189 is just above its lower edge and shows the box
    // colour instead of a letter.
    QCOMPARE(near(probe(out, QPoint(100, 189)), box, 4), shown);
    if (!shown)
        QCOMPARE(out.cacheKey(), screen.cacheKey());
}

void TestVideoInputEffects::onlyTheLatestShortcutIsShown()
{
    const QImage screen = grayFrame();
    const VideoInputEvent first = shortcut(1000, Qt::Key_F5, 0);
    const VideoInputEvent second = shortcut(1500, Qt::Key_Q, Qt::ControlModifier);
    // At 2000 ms the two shortcuts are 1000 and 500 ms old, so neither has expired. The first is
    // missing because a later one exists, not because of its age.
    const QImage both
        = paint(screen, VideoPresentation(), track(screen.size(), {first, second}), 2000);
    const QImage latest = paint(screen, VideoPresentation(), track(screen.size(), {second}), 2000);
    const QImage earlier = paint(screen, VideoPresentation(), track(screen.size(), {first}), 2000);
    QCOMPARE(both, latest);
    // Without this check the comparison above would also pass if no label were drawn at all or if
    // both looked alike.
    QVERIFY(both != earlier);
}

// On a 120 px wide frame the text may take 88 px (W - 64 u), so the box of
// 8 px padding on each side leaves the outer columns untouched.
void TestVideoInputEffects::longLabelShrinksIntoTheFrame()
{
    const QImage screen = grayFrame(QSize(120, 200));
    const int modifiers
        = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
    // The box is at most 88 + 2 * 8 = 104 px wide and centred, so it spans x from 8 to 112.
    // Columns 2 and 117 are outside and must keep the exact gray.
    const QImage out = paint(screen, VideoPresentation(),
                             track(screen.size(), {shortcut(0, Qt::Key_PageDown, modifiers)}), 0);
    const QColor box = over(QColor(23, 27, 34), 234 / 255.0, kGray);
    QVERIFY(near(probe(out, QPoint(60, 189)), box, 4));
    QVERIFY(near(probe(out, QPoint(2, 189)), kGray, 0));
    QVERIFY(near(probe(out, QPoint(117, 189)), kGray, 0));
}

// The cursor sits at (60, 60); offsets are in pixels of the frame.
void TestVideoInputEffects::cursorShapes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QColor>("expected");

    const QColor none;
    QTest::newRow("arrow body") << 0 << 1.0 << none << QPoint(3, 10) << QColor(Qt::white);
    QTest::newRow("arrow ends above its tail") << 0 << 1.0 << none << QPoint(20, 45) << kGray;
    // At twice the size this pixel matches about (10, 23) of the normal arrow, which is inside its
    // tail. At normal size it is below the arrow.
    QTest::newRow("twice the size reaches the tail")
        << 0 << 2.0 << none << QPoint(20, 45) << QColor(Qt::white);
    QTest::newRow("twice the size, twice the line")
        << 0 << 2.0 << none << QPoint(0, 20) << QColor(Qt::black);
    QTest::newRow("chosen fill") << 0 << 1.0 << QColor(Qt::red) << QPoint(3, 10) << QColor(Qt::red);
    QTest::newRow("dark arrow") << 1 << 1.0 << none << QPoint(3, 10) << QColor(Qt::black);
    QTest::newRow("hand finger") << 2 << 1.0 << none << QPoint(-1, 4) << QColor(Qt::white);
    QTest::newRow("hand palm") << 2 << 1.0 << none << QPoint(8, 20) << QColor(Qt::white);
    // At scale 2 the inner stroke is 3.6 px and the outline 8 px wide.
    QTest::newRow("crosshair stroke") << 3 << 2.0 << none << QPoint(14, -1) << QColor(Qt::white);
    QTest::newRow("crosshair outline") << 3 << 2.0 << none << QPoint(14, 2) << QColor(Qt::black);
    // The lines leave the middle free, so the pixel next to the cursor position shows the frame.
    QTest::newRow("crosshair gap") << 3 << 2.0 << none << QPoint(-1, -1) << kGray;
    QTest::newRow("crosshair chosen fill")
        << 3 << 2.0 << QColor(Qt::red) << QPoint(14, -1) << QColor(Qt::red);
    QTest::newRow("crosshair chosen fill keeps outline")
        << 3 << 2.0 << QColor(Qt::red) << QPoint(14, 2) << QColor(Qt::black);
    // White at 210 / 255 over gray gives about 233 in each channel, so this row also checks that
    // the dot is translucent.
    QTest::newRow("touch dot") << 4 << 1.0 << none << QPoint(-1, -1)
                               << over(Qt::white, 210 / 255.0, kGray);
}

void TestVideoInputEffects::cursorShapes()
{
    QFETCH(int, shape);
    QFETCH(double, scale);
    QFETCH(QColor, fill);
    QFETCH(QPoint, offset);
    QFETCH(QColor, expected);
    VideoPresentation presentation;
    presentation.cursorScale = scale;
    presentation.cursorEffects.shape = VideoCursorShape(shape);
    presentation.cursorEffects.cursorColors.fill = fill;
    // The track has no events, so whatever is drawn comes from the visible cursor sample.
    const QImage out = paint(grayFrame(), presentation, track(QSize(200, 200), {}, true), 0);
    QVERIFY(!out.isNull());
    const QColor actual = probe(out, kCursor + offset);
    QVERIFY2(near(actual, expected, 8), describe(actual).constData());
}

void TestVideoInputEffects::cursorAndClicksAreIndependent()
{
    const QImage screen = grayFrame();
    VideoPresentation presentation;
    presentation.cursorEffects.clickScale = 4.0;
    const QPoint body = kCursor + QPoint(3, 10);
    // These are the pixels from the "arrow body" and "left ring" rows. The first is about 48 px
    // from the click, beyond its ring and halo, so exact gray can be expected when the cursor is
    // missing.
    const QPoint ring = kClick + QPoint(22, 0);

    // A hidden sample: no cursor, the click still shows.
    QImage out = paint(screen, presentation, track(screen.size(), {mouse(0, 1)}, false), 0);
    QVERIFY(near(probe(out, body), kGray, 0));
    QVERIFY(near(probe(out, ring), kLeft, 6));

    // The cursor switched off in the presentation hides a visible sample.
    presentation.cursorVisible = false;
    out = paint(screen, presentation, track(screen.size(), {mouse(0, 1)}, true), 0);
    QVERIFY(near(probe(out, body), kGray, 0));

    // Clicks switched off leave the cursor.
    presentation.cursorVisible = true;
    presentation.clicksVisible = false;
    out = paint(screen, presentation, track(screen.size(), {mouse(0, 1)}, true), 0);
    QVERIFY(near(probe(out, body), Qt::white, 8));
    QVERIFY(near(probe(out, ring), kGray, 0));
}

void TestVideoInputEffects::recordedCursorPicture()
{
    VideoCursorTrack recorded = track(QSize(200, 200), {}, true);
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // A picture stored in the sample replaces the drawn arrow as long as the standard shape is
    // selected.
    recorded.samples.first().image = picture;
    recorded.samples.first().hotspot = QPoint(1, 1);
    VideoPresentation presentation;
    presentation.cursorScale = 2.0;

    // Drawn 8 x 8 px from (58, 58): the hotspot lands on the sample.
    const QImage out = paint(grayFrame(), presentation, recorded, 0);
    // The scale applies to picture and hotspot alike: 4 * 2 = 8 px, and 60 - 1 * 2 = 58. Pixels 58
    // to 65 are covered, and 57 and 66 lie just outside. The effect unit of 0.5 for this frame
    // does not change the size.
    QVERIFY(near(probe(out, QPoint(58, 58)), Qt::red, 0));
    QVERIFY(near(probe(out, QPoint(65, 65)), Qt::red, 0));
    QVERIFY(near(probe(out, QPoint(57, 57)), kGray, 0));
    QVERIFY(near(probe(out, QPoint(66, 66)), kGray, 0));

    // Another shape replaces the picture.
    presentation.cursorEffects.shape = VideoCursorShape::DarkArrow;
    const QImage shaped = paint(grayFrame(), presentation, recorded, 0);
    // This is the (3, 10) point of the arrow body, doubled for scale 2.
    QVERIFY(near(probe(shaped, kCursor + QPoint(6, 20)), Qt::black, 8));
}

void TestVideoInputEffects::invalidRecordedCursorPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("hotspot");
    QTest::newRow("wider than 512") << QSize(513, 4) << QPoint(0, 0);
    QTest::newRow("taller than 512") << QSize(4, 513) << QPoint(0, 0);
    // Valid columns of a picture 4 px wide are 0 to 3, so 4 is the first one outside.
    QTest::newRow("hotspot outside") << QSize(4, 4) << QPoint(4, 0);
    QTest::newRow("negative hotspot") << QSize(4, 4) << QPoint(0, -1);
}

void TestVideoInputEffects::invalidRecordedCursorPicture()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, hotspot);
    VideoCursorTrack recorded = track(QSize(200, 200), {}, true);
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    recorded.samples.first().image = picture;
    recorded.samples.first().hotspot = hotspot;

    QString error;
    // A bad picture fails the whole call with a null image and a message; it does not fall back to
    // the standard arrow.
    QVERIFY(paintInputEffects(grayFrame(), VideoPresentation(), recorded, 0, &error).isNull());
    QCOMPARE(error, QStringLiteral("Ungültige gespeicherte Cursorform."));

    // Only the standard shape draws the recorded picture.
    VideoPresentation shaped;
    shaped.cursorEffects.shape = VideoCursorShape::Hand;
    // The error string is reused from the call above, so the returned picture alone is judged
    // here.
    QVERIFY(!paintInputEffects(grayFrame(), shaped, recorded, 0, &error).isNull());
}

void TestVideoInputEffects::nothingToDrawLeavesThePicture_data()
{
    QTest::addColumn<VideoPresentation>("presentation");
    QTest::addColumn<VideoCursorTrack>("events");
    QTest::addColumn<qint64>("time");

    const QSize size(200, 200);
    VideoPresentation quiet;
    quiet.cursorVisible = false;
    quiet.shortcutsVisible = false;
    // Style 3 draws no clicks, even though clicksVisible keeps its default here.
    quiet.cursorEffects.clickStyle = 3;
    QTest::newRow("hidden clicks, no shortcuts, no cursor")
        << quiet << track(size, {mouse(0, 1), shortcut(0, Qt::Key_F1, 0)}, true) << qint64(10);
    VideoPresentation noClicks;
    noClicks.clicksVisible = false;
    QTest::newRow("clicks switched off, hidden sample")
        << noClicks << track(size, {mouse(0, 1)}) << qint64(10);
    QTest::newRow("events in the future")
        << VideoPresentation() << track(size, {mouse(500, 1), shortcut(500, Qt::Key_F1, 0)})
        << qint64(10);
    QTest::newRow("before the first sample") << VideoPresentation() << [] {
        // The local is called t because a variable named track would hide the helper called in its
        // own initialiser.
        VideoCursorTrack t = track(QSize(200, 200), {}, true);
        t.samples.first().timeMs = 100;
        return t;
    }() << qint64(99);
}

void TestVideoInputEffects::nothingToDrawLeavesThePicture()
{
    QFETCH(VideoPresentation, presentation);
    QFETCH(VideoCursorTrack, events);
    QFETCH(qint64, time);
    const QImage screen = grayFrame();
    QString error;
    const QImage out = paintInputEffects(screen, presentation, events, time, &error);
    // An equal key means the caller gets the same pixel data back, without a copy or a change of
    // format. Having nothing to draw is a success, so no error text may be set.
    QCOMPARE(out.cacheKey(), screen.cacheKey());
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    QVERIFY(error.isEmpty());
}

GLIMMORA_TEST_MAIN(TestVideoInputEffects)
#include "tst_videoinputeffects.moc"
