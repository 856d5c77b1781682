/*
 * Feeds ManualScrollComposer frames cut from a page picture at chosen offsets and checks what each
 * append reports and what the composer holds afterwards. A test starts a composer with a first
 * frame, appends further ones and compares the returned Update with the composer's own state. That
 * state has three parts: the working composition, the confirmed one that partial() renders, and a
 * checkpoint that takes over when the working one is full. Heights count the rows added below the
 * first frame, so they begin at 0.
 */
#include "capture/manualscrollcomposer.h"
#include "stitchpage.h"
#include "support/patternpictures.h"
#include "support/testsession.h"

#include <QApplication>
#include <QTest>

using namespace glimmora;
using glimmora::test::FrameLayout;
using glimmora::test::frameAt;
using glimmora::test::frameHeight;
using Update = ManualScrollComposer::Update;

namespace {

QImage noisePage(int width, int height)
{
    return test::noisePicture(width, height, 88172645u);
}

// The insets the manual capture uses.
bool startManual(ManualScrollComposer& composer, const QImage& frame)
{
    // The insets are a quarter of the height at the top and a twelfth at the bottom, in whole
    // rows. A 200-row frame gets 50 and 16, which leaves 134 rows between them.
    return composer.start(frame, frame.height() / 4, frame.height() / 12, false);
}

} // namespace

class ManualScrollComposerTest : public QObject
{
    Q_OBJECT

private:
    // Drawn once in initTestCase() and then just read, so the tests that share it do not depend on
    // their order.
    QImage m_page;

private Q_SLOTS:
    // The page has to reach past the largest offset a test asks for, 700, by the rows a frame
    // shows there.
    void initTestCase() { m_page = test::renderPage(480, 3200, 17); }

    void startState()
    {
        const FrameLayout layout;
        const QImage frame = frameAt(m_page, layout, 0);
        ManualScrollComposer composer;
        QVERIFY(startManual(composer, frame));
        QVERIFY(composer.isActive());
        QVERIFY(!composer.isFailing());
        QVERIFY(!composer.isPending());
        QCOMPARE(composer.areaSize(), frame.size());
        QCOMPARE(composer.topInset(), frame.height() / 4);
        QCOMPARE(composer.bottomInset(), frame.height() / 12);
        // The first frame is held but counts no added rows. The rendered picture is higher than
        // this value by one whole frame.
        QCOMPARE(composer.height(), 0);
        QCOMPARE(composer.confirmed().frames().size(), 1);
        QCOMPARE(composer.checkpoint().frames().size(), 1);
        QCOMPARE(composer.previewSourceSize(), frame.size());
        QVERIFY(composer.preview().width() <= 240 && composer.preview().height() <= 720);
        QCOMPARE(composer.preview().size(), frame.size().scaled(240, 720, Qt::KeepAspectRatio));
        // The strip is the centre quarter between the insets, in ARGB32.
        const QImage strip = composer.strip(frame.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(strip.format(), QImage::Format_ARGB32);
        // Each inset is rounded down by itself, so the two divisions cannot be merged into one.
        // For 200 rows this gives 200 - 50 - 16 = 134, while two thirds would give 133.
        QCOMPARE(strip.size(), QSize(frame.width() / 4, frame.height() - frame.height() / 4 - frame.height() / 12));

        ManualScrollComposer refused;
        // A width of 127 is one pixel too narrow; checkpointOutlivesTheFrameCap() starts with 128.
        // A refused start leaves the composer inactive.
        QVERIFY(!startManual(refused, frame.copy(0, 0, 127, frame.height())));
        QVERIFY(!refused.isActive());
    }

    void refusesBadFrames()
    {
        ManualScrollComposer inactive;
        // The frame itself is good. It is refused because start() has not run, and the error is
        // the same one an empty picture gets.
        Update update = inactive.append(frameAt(m_page, FrameLayout(), 0));
        QCOMPARE(update.kind, int(ManualScrollComposer::Rejected));
        QCOMPARE(update.error, int(ScrollStitcher::InvalidFrame));
        QCOMPARE(update.message, QStringLiteral("Es fehlt ein gültiges Aufnahmebild."));
        QCOMPARE(inactive.lastError(), int(ScrollStitcher::InvalidFrame));

        const FrameLayout layout;
        ManualScrollComposer composer;
        QVERIFY(startManual(composer, frameAt(m_page, layout, 0)));
        update = composer.append(QImage());
        QCOMPARE(update.kind, int(ManualScrollComposer::Rejected));
        QCOMPARE(update.error, int(ScrollStitcher::InvalidFrame));
        // The size is checked against the first frame, so a cut-out of a fitting page position
        // still fails, with its own error and message.
        update = composer.append(frameAt(m_page, layout, 40).copy(0, 0, 300, 300));
        QCOMPARE(update.kind, int(ManualScrollComposer::Rejected));
        QCOMPARE(update.error, int(ScrollStitcher::SizeChanged));
        QCOMPARE(update.message, QStringLiteral("Der Scrollbereich hat seine Größe geändert."));
        // A refusal marks the composer as failing and keeps its message, while the confirmed
        // composition still holds just the first frame.
        QVERIFY(composer.isFailing());
        QCOMPARE(composer.lastMessage(), update.message);
        QCOMPARE(composer.confirmed().frames().size(), 1);
    }

    void followsTheUser()
    {
        // The user scrolls in uneven steps, pauses, overshoots, scrolls back
        // a little and goes on.
        struct Step {
            // The offset is absolute, counted from the top of the page. The added rows are
            // relative to the furthest offset joined so far.
            int offset;
            int kind;
            int added;
        };
        // A rejected step leaves that furthest offset alone. After 140, the jump to 430 is
        // refused, 140 again is unchanged, 100 lies above it and is refused, and 200 then adds 200
        // - 140 = 60 rows. The added rows sum up to 600, the last offset.
        const QList<Step> steps = {
            {0, ManualScrollComposer::Unchanged, 0},  {30, ManualScrollComposer::Joined, 30},
            {30, ManualScrollComposer::Unchanged, 0}, {75, ManualScrollComposer::Joined, 45},
            {140, ManualScrollComposer::Joined, 65},  {430, ManualScrollComposer::Rejected, 0},
            {140, ManualScrollComposer::Unchanged, 0}, {100, ManualScrollComposer::Rejected, 0},
            {200, ManualScrollComposer::Joined, 60},  {201, ManualScrollComposer::Joined, 1},
            {290, ManualScrollComposer::Joined, 89},  {380, ManualScrollComposer::Joined, 90},
            {470, ManualScrollComposer::Joined, 90},  {560, ManualScrollComposer::Joined, 90},
            {600, ManualScrollComposer::Joined, 40},
        };
        const FrameLayout layout;
        ManualScrollComposer composer;
        QVERIFY(startManual(composer, frameAt(m_page, layout, 0)));
        for (const Step& step : steps) {
            const Update update = composer.append(frameAt(m_page, layout, step.offset));
            QCOMPARE(update.kind, step.kind);
            QCOMPARE(update.addedRows, step.added);
            // The failing state lasts until the next frame that is accepted. Unchanged clears it
            // just as Joined does, and error and message go with it.
            if (step.kind == ManualScrollComposer::Rejected) {
                QVERIFY(composer.isFailing());
                QVERIFY(update.error != 0);
                QCOMPARE(composer.lastError(), update.error);
            } else {
                QVERIFY(!composer.isFailing());
                QCOMPARE(composer.lastError(), 0);
                QVERIFY(composer.lastMessage().isEmpty());
            }
        }
        QCOMPARE(composer.confirmedHeight(), 600);
        QCOMPARE(composer.height(), 600);
        // The working composition keeps only frames a quarter apart and
        // the newest one.
        QVERIFY(composer.composer().frames().size() < 10);

        const ScrollStitcher::Result rendered = composer.confirmed().partial();
        QCOMPARE(rendered.status, int(ScrollStitcher::Result::Appended));
        const QImage image = rendered.image;
        QCOMPARE(image.height(), frameHeight(layout) + 600);
        // The page content must run without a seam from below the header, through the 600 added
        // rows, to the end of the last viewport. The point (-1, -1) means that no pixel differs.
        QCOMPARE(test::firstDifference(image, layout.header, layout.header + 600 + layout.viewport, m_page, 0, 0,
                                       m_page.width()),
                 QPoint(-1, -1));
        QCOMPARE(composer.previewSourceSize(), image.size());
        QCOMPARE(composer.preview().size(), image.size().scaled(240, 720, Qt::KeepAspectRatio));
        QVERIFY(image.save(QStringLiteral("/tmp/glimmora-stitch-manual.png")));
    }

    void refusalKeepsTheConfirmedState()
    {
        const FrameLayout layout;
        ManualScrollComposer composer;
        QVERIFY(startManual(composer, frameAt(m_page, layout, 0)));
        QCOMPARE(composer.append(frameAt(m_page, layout, 80)).kind, int(ManualScrollComposer::Joined));
        const QImage before = composer.confirmed().partial().image;
        // The confirmed height is 80, so this frame lies 620 rows further on and shares nothing
        // with it.
        const Update refused = composer.append(frameAt(m_page, layout, 700));
        QCOMPARE(refused.kind, int(ManualScrollComposer::Rejected));
        QCOMPARE(refused.error, int(ScrollStitcher::NoOverlap));
        QCOMPARE(composer.confirmed().partial().image, before);
        QCOMPARE(composer.confirmedHeight(), 80);
        // The next fitting frame joins onto the confirmed state.
        QCOMPARE(composer.append(frameAt(m_page, layout, 150)).addedRows, 70);
    }

    void checkpointOutlivesTheFrameCap()
    {
        // 200-row frames: a quarter is 50 rows, so frames 50 rows apart each
        // become a checkpoint and the working composition fills up.
        const QImage page = noisePage(128, 200 + 101 * 50);
        auto frame = [&](int offset) { return page.copy(0, offset, 128, 200); };
        ManualScrollComposer composer;
        QVERIFY(startManual(composer, frame(0)));
        int offset = 0;
        // Ninety-eight joins and the first frame make 99 frames, one below the cap of 100. The
        // offset ends at 98 × 50 = 4900.
        for (int i = 1; i < 99; ++i) {
            offset += 50;
            QCOMPARE(composer.append(frame(offset)).kind, int(ManualScrollComposer::Joined));
        }
        QCOMPARE(composer.composer().frames().size(), 99);
        QCOMPARE(composer.checkpointHeight(), offset);

        // The copy branches off here with 99 frames, so two ways of reaching the cap can be tried
        // from the same state.
        ManualScrollComposer full = composer;
        // A small step fills the last place without moving the checkpoint.
        QCOMPARE(composer.append(frame(offset + 10)).kind, int(ManualScrollComposer::Joined));
        QCOMPARE(composer.composer().frames().size(), 100);
        QCOMPARE(composer.checkpointHeight(), offset);
        // The working composition is full; the frame still fits the checkpoint.
        const Update joined = composer.append(frame(offset + 25));
        QCOMPARE(joined.kind, int(ManualScrollComposer::Joined));
        // Measured from the confirmed 4910, the frame at 4925 adds 15 rows. The count stays at 100
        // because the work resumes from the checkpoint's 99 frames and adds this one.
        QCOMPARE(joined.addedRows, 15);
        QCOMPARE(composer.composer().frames().size(), 100);
        QCOMPARE(composer.confirmedHeight(), offset + 25);
        QCOMPARE(composer.confirmed().partial().image, page.copy(0, 0, 128, offset + 25 + 200));

        // Without a checkpoint behind the current height the frames are spent.
        offset += 50;
        // This step is a full quarter, so the checkpoint moves along to 4950 and is as full as the
        // working composition. Falling back to it frees no place.
        QCOMPARE(full.append(frame(offset)).kind, int(ManualScrollComposer::Joined));
        QCOMPARE(full.composer().frames().size(), 100);
        QCOMPARE(full.checkpointHeight(), full.height());
        const Update exhausted = full.append(frame(offset + 50));
        // Running out of frames is a kind of its own, apart from Rejected, so a caller can tell it
        // from a frame that does not fit. The confirmed height stays at 4950.
        QCOMPARE(exhausted.kind, int(ManualScrollComposer::Exhausted));
        QCOMPARE(exhausted.error, int(ScrollStitcher::LimitReached));
        QCOMPARE(exhausted.message, QStringLiteral("Die Speichergrenze der Scrollaufnahme ist erreicht."));
        QVERIFY(full.isFailing());
        QCOMPARE(full.confirmedHeight(), offset);
    }
};

GLIMMORA_TEST_MAIN(ManualScrollComposerTest)
#include "tst_manualscrollcomposer.moc"
