// Archive previews: which picture an entry gets, the bounded decoder and path
// check, the job limit and cache, the badge and the card.

#include "archive/archivepreview.h"
#include "archive/archivepreview_p.h"
#include "archive/previewlock.h"
#include "document/projectwriter.h"
#include "support/testsession.h"
#include "viewsfixture.h"

#include <QBuffer>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStyleOptionViewItem>

#include <atomic>
#include <thread>

using namespace glimmora;
using namespace glimmora::test;

namespace {

// Fills the whole picture with one colour. PNG keeps colours exactly, so a test can tell from a
// single pixel which source a preview was made from.
QByteArray png(QSize size, QColor color = Qt::darkGreen)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. It starts with all bits set and is
// inverted at the end, as the format demands.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG header that claims `size`; its pixel data is never reached.
QByteArray pngHeader(QSize size)
{
    QByteArray bytes = png(QSize(1, 1));
    // Writes a number with its highest byte first, as PNG stores it: 640 becomes 00 00 02 80.
    const auto put = [&](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    // The signature takes 8 bytes, and the chunk's length and type take 4 each, so the width
    // starts at byte 16 and the height at 20. The 13 bytes of header data end at 29, where the
    // checksum follows.
    put(16, quint32(size.width()));
    put(20, quint32(size.height()));
    // Has to come last, because the checksum covers the two sizes just written.
    put(29, crc32(bytes.mid(12, 17))); // over "IHDR" and its 13 bytes
    return bytes;
}

// Polls while events are processed, for at most 20 seconds. On a timeout the macro marks the test
// as failed but returns only from this helper, so the calling test runs on.
void waitForJobs()
{
    QTRY_COMPARE_WITH_TIMEOUT(archive_preview::pendingCountForTesting(), 0, 20000);
}

} // namespace

// Some tests call previewJob() directly and look at the picture it returns; others go through
// cached() or an icon and so use the pool, the cache and the count of pending jobs. These are
// shared by the whole process, as are the stop flag and the preview lock, so a test has to leave
// them as it found them.
class TestArchivePreview : public QObject {
    Q_OBJECT

private:
    ArchiveScratch m_scratch;

    // An invalid size leaves that source out: no thumbnail path, or a project file that cannot be
    // read. Thumbnails are dark green and projects dark cyan, which lets imagePicture() tell them
    // apart by a pixel.
    CaptureArchiveEntry imageEntry(QSize thumbnail, QSize project)
    {
        CaptureArchiveEntry entry;
        entry.id = QStringLiteral("image%1").arg(m_scratch.next());
        entry.kind = CaptureArchiveEntry::Image;
        if (thumbnail.isValid())
            entry.thumbnailPath = m_scratch.source(QStringLiteral("thumb.png"), png(thumbnail, Qt::darkGreen));
        entry.path = m_scratch.source(QStringLiteral("entry.glimmora"), "not a project");
        if (project.isValid()) {
            QString error;
            // Only warns, because QVERIFY returns without a value and cannot be used in a function
            // that returns an entry.
            if (!saveProject(entry.path, document(project, Qt::darkCyan), &error))
                qWarning("%s", qPrintable(error));
        }
        return entry;
    }

private Q_SLOTS:
    // Qt Test calls this after each test and data row. The wait comes before the clearing, since a
    // job still running could otherwise add its result to the emptied cache.
    void cleanup()
    {
        waitForJobs();
        archive_preview::clearCacheForTesting();
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");

        QTest::newRow("empty") << QByteArray() << QSize();
        // Both limits are inclusive. The next two rows exceed one side by a single pixel while the
        // other side stays small, so each side is checked by itself.
        QTest::newRow("960 x 640") << png(QSize(960, 640)) << QSize(960, 640);
        QTest::newRow("961 x 10") << png(QSize(961, 10)) << QSize();
        QTest::newRow("10 x 641") << png(QSize(10, 641)) << QSize();
        // The width of -1 is stored as 4294967295. The checksum is made to fit, so the decoder
        // meets a well-formed header with an impossible size and not merely a damaged file.
        QTest::newRow("header beyond int") << pngHeader(QSize(-1, 10)) << QSize();
        // The picture in front would decode as 4 x 4. The 8388609 bytes added behind it already
        // exceed 8 MiB, which is 8388608, so the length of the input decides.
        QTest::newRow("one byte over 8 MiB") << (png(QSize(4, 4)) + QByteArray(8388609, 'x')) << QSize();
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
        // Small and valid, so it is refused for its format alone.
        QTest::newRow("a JPEG") << jpeg << QSize();
        // 40 bytes hold the signature and the complete header, 33 bytes together, but no usable
        // pixel data. The size can be read and the picture cannot.
        QTest::newRow("cut short") << png(QSize(64, 64)).left(40) << QSize();
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage decoded = archive_preview::decode(bytes);
        // A null QImage reports 0 x 0, whereas QSize() is -1 x -1. The conversion makes "no
        // picture" equal to the QSize() used in the data rows.
        QCOMPARE(decoded.isNull() ? QSize() : decoded.size(), size);
    }

    void safePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");

        QTest::newRow("empty") << QString() << false;
        QTest::newRow("relative") << QStringLiteral("relative/file.png") << false;
        QTest::newRow("plain file") << QStringLiteral("real/file.png") << true;
        // A missing file passes: the check is about links and the form of the path, not about
        // existence.
        QTest::newRow("missing file") << QStringLiteral("real/missing.png") << true;
        QTest::newRow("linked file") << QStringLiteral("real/link.png") << false;
        QTest::newRow("parent is a link") << QStringLiteral("linked/file.png") << false;
    }

    void safePath()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        const QString base = m_scratch.filePath(QStringLiteral("paths"));
        // The rows share one directory, which the first of them sets up. Creating the links a
        // second time would fail because their names are taken.
        if (!QFileInfo::exists(base)) {
            QVERIFY(writeFileAndFolders(base + QStringLiteral("/real/file.png"), "x"));
            QVERIFY(QFile::link(base + QStringLiteral("/real/file.png"), base + QStringLiteral("/real/link.png")));
            QVERIFY(QFile::link(base + QStringLiteral("/real"), base + QStringLiteral("/linked")));
        }
        // The empty and the relative name are passed on as they are; putting the base in front
        // would make them absolute and defeat their rows.
        const QString path = name.isEmpty() || name.startsWith(QLatin1String("relative")) ? name
                                                                                         : base + QLatin1Char('/') + name;
        QCOMPARE(archive_preview::safePath(path), safe);
    }

    // A thumbnail above 240 x 160 is used as it is; one of 240 x 160 or
    // less makes the job render the project, or fall back to it.
    void imagePicture_data()
    {
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<QSize>("project");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRgb>("corner"); // bottom-right pixel: which source it came from

        const QRgb green = QColor(Qt::darkGreen).rgba();
        const QRgb cyan = QColor(Qt::darkCyan).rgba();
        QTest::newRow("320 x 200 thumbnail wins") << QSize(320, 200) << QSize(400, 300) << QSize(320, 200) << green;
        // Exactly 240 x 160 still counts as small, so the project is rendered. Its 400 x 300 fits
        // the limit and is not enlarged.
        QTest::newRow("240 x 160 is rendered") << QSize(240, 160) << QSize(400, 300) << QSize(400, 300) << cyan;
        // The width needs a factor of 960 / 1920 = 0.5 and the height 640 / 1080, about 0.59. The
        // smaller one is used, which gives 960 x 540 and keeps the proportions.
        QTest::newRow("large render fits 960 x 640") << QSize() << QSize(1920, 1080) << QSize(960, 540) << cyan;
        QTest::newRow("unreadable project keeps the thumbnail") << QSize(100, 50) << QSize() << QSize(100, 50) << green;
        QTest::newRow("nothing at all") << QSize() << QSize() << QSize() << QRgb(0);
    }

    void imagePicture()
    {
        QFETCH(QSize, thumbnail);
        QFETCH(QSize, project);
        QFETCH(QSize, picture);
        QFETCH(QRgb, corner);
        const QImage result = archive_preview::previewJob(imageEntry(thumbnail, project)).picture;
        QCOMPARE(result.isNull() ? QSize() : result.size(), picture);
        if (!result.isNull())
            QCOMPARE(result.pixel(result.width() - 1, result.height() - 1), corner);
    }

    // A job that meets the stop flag returns at once with nothing, so a
    // removal waiting for the lock never waits for decoding; what it returns
    // is not remembered, so the preview of an entry that stays comes later.
    void stopFlag()
    {
        QWidget widget;
        const CaptureArchiveEntry entry = imageEntry(QSize(320, 200), QSize());
        const QString key = archive_preview::previewKey(entry);
        archive::previewStop().store(true);
        const archive_preview::Preview stopped = archive_preview::previewJob(entry);
        QVERIFY(stopped.picture.isNull());
        QVERIFY(stopped.interrupted);
        QVERIFY(archive_preview::cached(entry, key, &widget).isNull());
        QCOMPARE(archive_preview::pendingCountForTesting(), 1);
        // The flag has to stay up until the queued job has ended. Lowered earlier, it could let
        // that job decode normally, and the next check would find a picture.
        waitForJobs();
        archive::previewStop().store(false);

        // The empty answer together with a new pending job shows that the interrupted result was
        // not kept. A remembered failure would leave the count at 0, as in failureIsCached().
        QVERIFY(archive_preview::cached(entry, key, &widget).isNull());
        QCOMPARE(archive_preview::pendingCountForTesting(), 1);
        waitForJobs();
        QCOMPARE(archive_preview::cached(entry, key, &widget).size(), QSize(320, 200));
        QVERIFY(!archive_preview::previewJob(entry).interrupted);
    }

    // What the application's end relies on: halting returns once the job
    // that runs has stopped, and leaves nothing queued or waiting. A lock
    // taken on another thread holds the first job at its start and lets go
    // once the stop flag is up, as a removal's would.
    void haltStopsTheRunningJobAndDropsTheQueued()
    {
        QWidget widget;
        const CaptureArchiveEntry first = imageEntry(QSize(300, 200), QSize());
        const CaptureArchiveEntry second = imageEntry(QSize(300, 200), QSize());
        std::atomic_bool held{false};
        std::atomic_bool sawStop{false};
        std::thread holder([&] {
            const QMutexLocker lock(&archive::previewMutex());
            held = true;
            while (!archive::previewStop().load())
                std::this_thread::yield();
            // Set while the lock is still held. A job can get past the lock only after this, so
            // once halting has returned the value is certain to be visible.
            sawStop = true;
        });
        // Runs on every way out, also when a check fails and returns early. The flag goes up
        // first, because the thread would otherwise spin for ever and join() would never return;
        // it is lowered last so that later tests can run jobs.
        const auto joined = qScopeGuard([&] {
            archive::previewStop().store(true);
            holder.join();
            archive::previewStop().store(false);
        });
        // Without this wait the first job might take the lock before the holder does and finish,
        // and the counts below would be wrong.
        QTRY_VERIFY(held.load());
        // With no thread left in the pool, the first job goes to a new one
        // at once instead of through the queue, so it runs.
        QVERIFY(archive_preview::pool()->waitForDone());
        QVERIFY(archive_preview::cached(first, archive_preview::previewKey(first), &widget).isNull());
        QVERIFY(archive_preview::cached(second, archive_preview::previewKey(second), &widget).isNull());
        // Two jobs are pending but one thread is active: the first waits for the lock and the
        // second is still in the queue. Both situations are needed for the halt that follows.
        QTRY_COMPARE(archive_preview::pool()->activeThreadCount(), 1);
        QCOMPARE(archive_preview::pendingCountForTesting(), 2);

        archive_preview::haltPreviews();
        QVERIFY(sawStop.load());
        QCOMPARE(archive_preview::pool()->activeThreadCount(), 0);
        QCOMPARE(archive_preview::pendingCountForTesting(), 0);
        // Checked before the guard above has run, so the flag is already down when halting returns
        // and new previews are possible.
        QVERIFY(!archive::previewStop().load());
    }

    void segmentTime_data()
    {
        QTest::addColumn<QByteArray>("project");
        QTest::addColumn<QString>("seek"); // empty: the stored thumbnail instead

        // Starts are given in milliseconds and come back as seconds with three decimals, so 2500
        // becomes "2.500". Without segments the frame at the very beginning is used, and a
        // negative start counts as 0.
        QTest::newRow("no segments") << QByteArray("{}") << QStringLiteral("0.000");
        QTest::newRow("empty segments") << QByteArray(R"({"segments":[]})") << QStringLiteral("0.000");
        QTest::newRow("first segment starts later") << QByteArray(R"({"segments":[[2500,9000],[0,10]]})")
                                                    << QStringLiteral("2.500");
        QTest::newRow("negative start") << QByteArray(R"({"segments":[[-300,100]]})") << QStringLiteral("0.000");
        // A segment has to be a pair of numbers. With any other form no time is returned at all,
        // rather than a guess of 0.
        QTest::newRow("three elements") << QByteArray(R"({"segments":[[1,2,3]]})") << QString();
        QTest::newRow("a string start") << QByteArray(R"({"segments":[["1000",2000]]})") << QString();
        QTest::newRow("not an array") << QByteArray(R"({"segments":[5]})") << QString();
        // A single overlay, even an empty object, rules out a frame from the video. The next row
        // shows that an empty list does not.
        QTest::newRow("overlays") << QByteArray(R"({"segments":[[2500,9000]],"overlays":[{}]})") << QString();
        QTest::newRow("empty overlays") << QByteArray(R"({"overlays":[],"segments":[[1234,9000]]})")
                                        << QStringLiteral("1.234");
    }

    void segmentTime()
    {
        QFETCH(QByteArray, project);
        QFETCH(QString, seek);
        const std::optional<QString> found =
            archive_preview::frameSeekText(QJsonDocument::fromJson(project).object());
        QCOMPARE(found.value_or(QString()), seek);
        // Rows without a time stop here, as there is no value to read. For the others "-ss" must
        // stand before "-i": FFmpeg then seeks in the input instead of decoding all that comes
        // before the frame.
        if (!seek.isEmpty())
            QCOMPARE(archive_preview::frameArguments(*found, QStringLiteral("/m.mp4")).mid(7, 4),
                     (QStringList{QStringLiteral("-ss"), seek, QStringLiteral("-i"), QStringLiteral("/m.mp4")}));
    }

    // One frame of a real video through FFmpeg, at the first segment's start;
    // a project with overlays keeps the small stored thumbnail instead.
    void videoFrame()
    {
        const QString media = m_scratch.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        // Generates two seconds of a moving test pattern at 320 x 240, so no video has to be
        // stored with the tests. FFmpeg must be on the path: if it cannot be started, the wait
        // below returns false and the test fails.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=10"),
                      QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                      media});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        CaptureArchiveEntry entry;
        entry.kind = CaptureArchiveEntry::Video;
        entry.path = entry.mediaPath = media;
        // Its size differs from the video's 320 x 240, so the size of a result shows whether it is
        // a frame or the stored thumbnail.
        entry.thumbnailPath = m_scratch.source(QStringLiteral("thumbnail.png"), png(QSize(240, 160)));
        entry.videoProjectPath = m_scratch.source(QStringLiteral("project.json"), R"({"segments":[[1000,2000]]})");
        const QImage frame = archive_preview::previewJob(entry).picture;
        QCOMPARE(frame.size(), QSize(320, 240));
        // testsrc moves its pattern: the frame at one second differs from the
        // first one.
        entry.videoProjectPath = m_scratch.source(QStringLiteral("project.json"), R"({"segments":[]})");
        QVERIFY(archive_preview::previewJob(entry).picture != frame);

        entry.videoProjectPath = m_scratch.source(QStringLiteral("project.json"), R"({"overlays":[{"kind":1}]})");
        QCOMPARE(archive_preview::previewJob(entry).picture.size(), QSize(240, 160));
        entry.mediaPath = m_scratch.source(QStringLiteral("broken.mp4"), "no video");
        // Removes the overlays of the step before. Otherwise they alone would lead to the
        // thumbnail, and the broken media file would never be tried.
        entry.videoProjectPath.clear();
        QCOMPARE(archive_preview::previewJob(entry).picture.size(), QSize(240, 160));
    }

    // Seventeen icons painted while the pool is stuck schedule sixteen jobs;
    // when one finishes the waiting widget is repainted and asks again.
    void jobLimit()
    {
        QWidget widget;
        QList<QIcon> icons;
        for (int i = 0; i < 17; ++i)
            icons.append(archiveMediaIcon(imageEntry(QSize(300, 200), QSize()), widget.style(), &widget));
        {
            // Holding the lock keeps jobs from finishing, so the count can only grow while the
            // icons are painted. The block has to end before waitForJobs(), which would otherwise
            // run into its timeout.
            const QMutexLocker stuck(&archive::previewMutex());
            for (const QIcon& icon : std::as_const(icons))
                icon.pixmap(QSize(120, 80));
            QCOMPARE(archive_preview::pendingCountForTesting(), 16);
        }
        waitForJobs();
        // The first sixteen are cached now; the seventeenth is asked for again.
        icons.constLast().pixmap(QSize(120, 80));
        QCOMPARE(archive_preview::pendingCountForTesting(), 1);
        waitForJobs();
        QImage painted = icons.constLast().pixmap(QSize(120, 80)).toImage();
        // 300 x 200 and 120 x 80 have the same proportions, so the preview fills the icon and its
        // centre shows the thumbnail's colour.
        QCOMPARE(painted.pixel(60, 40), QColor(Qt::darkGreen).rgba());
    }

    // A failed preview is remembered (no retry), until one of the entry's
    // files changes and with it the key.
    void failureIsCached()
    {
        QWidget widget;
        // Has neither a thumbnail nor a readable project, so the job ends without a picture.
        CaptureArchiveEntry entry = imageEntry(QSize(), QSize());
        const QString key = archive_preview::previewKey(entry);
        QVERIFY(archive_preview::cached(entry, key, &widget).isNull());
        QCOMPARE(archive_preview::pendingCountForTesting(), 1);
        waitForJobs();
        QVERIFY(archive_preview::cached(entry, key, &widget).isNull());
        // cached() gives an empty picture both for "not ready yet" and for "failed". The pending
        // count tells them apart: 1 after the first request, 0 once the failure is remembered.
        QCOMPARE(archive_preview::pendingCountForTesting(), 0);

        QString error;
        QVERIFY(saveProject(entry.path, document(QSize(50, 40)), &error));
        // The key has to be worked out again after the file has changed. Asking with the old one
        // would find the remembered failure.
        const QString changed = archive_preview::previewKey(entry);
        QVERIFY(changed != key);
        QVERIFY(archive_preview::cached(entry, changed, &widget).isNull());
        QCOMPARE(archive_preview::pendingCountForTesting(), 1);
        waitForJobs();
        QCOMPARE(archive_preview::cached(entry, changed, &widget).size(), QSize(50, 40));
    }

    void badge_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QRgb>("badge"); // 0: none

        QTest::newRow("63 x 100 has none") << QSize(63, 100) << int(CaptureArchiveEntry::Image) << QRgb(0);
        QTest::newRow("64 x 40 image") << QSize(64, 40) << int(CaptureArchiveEntry::Image) << qRgb(0x45, 0x4d, 0x59);
        QTest::newRow("160 x 100 video") << QSize(160, 100) << int(CaptureArchiveEntry::Video) << qRgb(0x14, 0x6b, 0xa8);
    }

    void badge()
    {
        QFETCH(QSize, size);
        QFETCH(int, kind);
        QFETCH(QRgb, badge);
        QWidget widget;
        CaptureArchiveEntry entry;
        entry.kind = kind;
        // The entry has no files at all, so the icon shows its plain background and the badge's
        // colour is not mixed with a picture.
        const QImage painted = archiveMediaIcon(entry, widget.style(), &widget).pixmap(size).toImage();
        QCOMPARE(painted.size(), size);
        // Inside the badge's bottom edge, clear of its rounding and its text.
        const QRgb pixel = painted.pixel(size.width() - 12, size.height() - 7);
        // A badge value of 0 stands for the background colour. It cannot clash with a real badge,
        // because qRgb() sets full opacity and so never gives 0.
        QCOMPARE(pixel, badge ? badge : qRgb(0x20, 0x27, 0x31));
        // Painting may have queued a job for this widget. cleanup() waits as well, but only after
        // the widget has been destroyed.
        waitForJobs();
    }

    // The cards as the workspace shows them, saved for a look.
    void cards()
    {
        QListWidget list;
        list.setViewMode(QListView::IconMode);
        list.setIconSize(QSize(240, 160));
        list.setGridSize(QSize(264, 212));
        // The view does not take ownership of a delegate; passing the list as parent is what gets
        // it deleted.
        list.setItemDelegate(new ArchiveCardDelegate(&list));
        list.resize(800, 240);
        const QStringList labels{QStringLiteral("Bildschirmfoto vom 12.03.2026 mit sehr langem Namen, der gekürzt wird"),
                                 QStringLiteral("Video"), QStringLiteral("Leer")};
        const QList<CaptureArchiveEntry> entries{imageEntry(QSize(480, 300), QSize()), CaptureArchiveEntry{},
                                                 imageEntry(QSize(), QSize())};
        for (int i = 0; i < 3; ++i) {
            CaptureArchiveEntry entry = entries.at(i);
            if (i == 1)
                entry.kind = CaptureArchiveEntry::Video;
            list.addItem(new QListWidgetItem(archiveMediaIcon(entry, list.style(), list.viewport()), labels.at(i)));
        }
        list.item(0)->setSelected(true);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The first picture is thrown away: painting is what requests the previews. The second
        // one, taken after the jobs have ended, shows them.
        list.grab();
        waitForJobs();
        const QImage shot = list.viewport()->grab().toImage();
        shot.save(m_scratch.filePath(QStringLiteral("cards.png")));
        // The variable holds the path of a directory in which a copy is kept after the test's own
        // files are gone. The save is not checked, so a wrong path does not fail the test.
        if (qEnvironmentVariableIsSet("GLIMMORA_KEEP_SHOTS"))
            shot.save(qEnvironmentVariable("GLIMMORA_KEEP_SHOTS") + QStringLiteral("/archive-cards.png"));

        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 10, 10);
        // The size comes from the list's grid and not from the 10 x 10 rectangle in the option.
        QCOMPARE(list.itemDelegate()->sizeHint(option, list.model()->index(0, 0)), QSize(264, 212));
        // The selected card's frame is the highlight colour, 2 pixels wide.
        const QColor highlight = QGuiApplication::palette().color(QPalette::Highlight);
        // The probes lie at x + 132, the middle of the 264 pixel wide card, and depend on the
        // delegate's layout. A change to its margins or frame means new offsets here.
        const QRect first = list.visualItemRect(list.item(0));
        QCOMPARE(shot.pixelColor(first.x() + 132, first.y() + 6), highlight);
        // Its preview is the stored thumbnail, centred in the icon area.
        QCOMPARE(shot.pixelColor(first.x() + 132, first.y() + 92), QColor(Qt::darkGreen));
    }
};

GLIMMORA_TEST_MAIN(TestArchivePreview)
#include "tst_archivepreview.moc"
