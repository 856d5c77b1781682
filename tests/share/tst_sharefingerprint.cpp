// The share content fingerprint: its exact encoding, what changes it and
// what does not, and every way it comes out empty (cancel, unreadable or
// changing source, failed rendering, invalid presentation).
#include "support/testsession.h"

#include "share/sharefingerprint.h"
#include "share/sharefingerprint_p.h"

#include <QApplication>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

using namespace glimmora;

namespace {

// Sets the flag when the fingerprint reaches the named stage.
void cancelAt(const char* wanted, const std::shared_ptr<std::atomic<bool>>& flag)
{
    // The hook keeps its own copy of the name and a share of the flag, so both stay valid after
    // this function returns. It remains installed until cleanup() clears it.
    detail::setFingerprintStageHookForTesting([wanted = QByteArray(wanted), flag](const char* stage) {
        // QByteArray compares the characters here, not the two pointers.
        if (wanted == stage)
            flag->store(true);
    });
}

} // namespace

namespace {

// One opaque red pixel and one blue pixel with alpha 128. The partial alpha lets a test notice
// when transparency is lost or altered.
QImage twoPixels()
{
    QImage image(2, 1, QImage::Format_RGBA8888);
    const uchar bytes[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    // Two pixels of four bytes each fill the row exactly, so one copy of 8 bytes sets the whole
    // image.
    memcpy(image.scanLine(0), bytes, 8);
    return image;
}

// The smallest content that yields an image fingerprint. Passing a null image gives a document
// that cannot be rendered.
ShareContent imageContent(const QImage& image = twoPixels())
{
    ShareContent content;
    content.document.id = "doc";
    content.document.baseImage = image;
    return content;
}

// Lets most tests leave out the cancel flag; a null flag stands for a run that nobody can cancel.
QByteArray fingerprint(const ShareContent& content, const std::shared_ptr<std::atomic<bool>>& cancel = nullptr)
{
    return shareContentFingerprint(content, cancel);
}

} // namespace

// Needed before QFETCH can carry such a function as a column type. It stands at global scope
// because the macro specialises a Qt template.
Q_DECLARE_METATYPE(std::function<void(glimmora::ShareContent&)>)

class ShareFingerprintTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir temp;
    // Path of the small clip that initTestCase writes. Its content is plain filler, as the
    // fingerprint reads the bytes and does not decode them.
    QString video;

    // Builds a fresh, valid video content on each call, so a test can change its copy freely. It
    // fills the lists that the rows of videoChanges index into; removing a segment or a cursor
    // sample here would make those rows reach past the end.
    ShareContent videoContent() const
    {
        ShareContent content;
        content.videoPath = video;
        content.mediaInfo.durationMs = 4000;
        content.mediaInfo.displaySize = QSize(1920, 1080);
        content.segments = {{0, 1000}, {2000, 4000}};
        VideoOverlay overlay;
        overlay.annotation.id = "o1";
        overlay.inMs = 100;
        overlay.outMs = 900;
        content.overlays = {overlay};
        VideoCursorSample sample;
        sample.timeMs = 10;
        sample.x = 5.5;
        sample.y = 6;
        sample.image = twoPixels();
        content.cursorTrack.sourceSize = QSize(1920, 1080);
        // The second sample has no image and is hidden, which gives the rows that add an image or
        // turn on visibility something to change.
        content.cursorTrack.samples = {sample, VideoCursorSample{20, 7, 8, {}, {}, false}};
        content.cursorTrack.inputEvents = {VideoInputEvent{15, {5, 6}, 1, 0, 0}};
        MediaTrack track{"video-0", "Video", MediaTrackKind::Video, true, {MediaClip{"video-0:0", {}, 0, 0, 0, 1000, 1.0, {}}}};
        content.mediaTracks = {track};
        return content;
    }

    // Growing an empty file with resize() gives the wanted length without writing the data. The
    // new part reads as zeros.
    static bool makeSparse(const QString& path, qint64 size)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(size);
    }

    // How far this process has read `path` through a descriptor of its
    // own: -1 while none of it is open.
    static qint64 readPosition(const QString& path)
    {
        // The links under /proc/self/fd name the real file, so a path that goes through a symbolic
        // link has to be resolved before the two are compared.
        const QString target = QFileInfo(path).canonicalFilePath();
        const QFileInfoList fds =
            QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo& fd : fds) {
            if (fd.symLinkTarget() != target)
                continue;
            QFile info(QStringLiteral("/proc/self/fdinfo/") + fd.fileName());
            // The descriptor may have been closed since the directory was listed. That is no error
            // here, just one entry less to look at.
            if (!info.open(QIODevice::ReadOnly))
                continue;
            // The kernel reports the offset on a line such as "pos:", a tab and 1048576. Dropping
            // the first four characters and trimming leaves the number.
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (line.startsWith("pos:"))
                    return line.mid(4).trimmed().toLongLong();
            }
        }
        return -1;
    }

    // Runs `hash` while another thread waits for it to be part way
    // through `path` and then does `act`, in rounds until one where `act`
    // was done while the file was still being read, before and after it,
    // and returns that round's fingerprint. A round where the hash was
    // through first, as it can be on a loaded machine, says nothing; after
    // 50 of them there is no answer.
    static std::optional<QByteArray> hashedWhileActedOn(const QString& path, const std::function<void()>& act,
                                                        const std::function<QByteArray()>& hash)
    {
        for (int round = 0; round < 50; ++round) {
            // Read again in each round, because an earlier act may have made the file longer.
            const qint64 size = QFileInfo(path).size();
            std::atomic<bool> done{false};
            // Written only by the watcher and read only after join(), which orders the two
            // accesses, so it need not be atomic.
            bool during = false;
            std::thread watcher([&] {
                while (!done.load()) {
                    const qint64 at = readPosition(path);
                    // A position of -1 means not open, 0 means nothing read yet and the full size
                    // means all read. Only a value in between proves that the hash is part way
                    // through.
                    if (at > 0 && at < size) {
                        act();
                        const qint64 after = readPosition(path);
                        // Looks again after the act. If the file has been closed or read to its
                        // end by now, the act may have come too late, so the round does not count.
                        during = after >= 0 && after < size;
                        // Acts at most once in a round, whether or not the round turns out to
                        // count.
                        return;
                    }
                }
            });
            // Runs on the calling thread while the watcher polls beside it.
            const QByteArray result = hash();
            // Must come before join(). A watcher that never caught the file part way would
            // otherwise poll forever.
            done.store(true);
            watcher.join();
            if (during)
                return result;
        }
        // Kept apart from an empty fingerprint, which is a real answer and the one the callers
        // hope for.
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        video = temp.filePath("clip.mp4");
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1048576 + 17, 'v')); // two chunks
    }

    // Qt Test calls this after each test function and each data row. Without it a hook would stay
    // active in later tests, including one that refers to a local variable of a finished test.
    void cleanup()
    {
        detail::setFingerprintStageHookForTesting({});
    }

    // Pins the digest itself, where the other tests only compare fingerprints with each other. A
    // changed encoding fails here even if it still tells all contents apart.
    void imageEncodingIsExact()
    {
        // Tag, format, record (size and a null colour profile), then the rows.
        QCOMPARE(fingerprint(imageContent()).toHex(),
                 QByteArray("0dc6a46618b430ec4712885b6205c8b00d1d9b0c058ad579c1c3eeba3ecaae5f"));
    }

    void imageDependsOnPixelsNotStorage()
    {
        const QByteArray base = fingerprint(imageContent());
        // Rules out that the comparisons below pass merely because both sides came out empty.
        QCOMPARE(base.size(), 32);

        // The same pixels with a wider row stride.
        std::vector<uchar> padded(32 * 1, 0xee);
        // The row is 32 bytes wide but only 8 hold pixels. The other 24 keep 0xee and would change
        // the result if whole rows were hashed.
        memcpy(padded.data(), twoPixels().constScanLine(0), 8);
        // This constructor wraps the buffer without copying it, so padded has to stay alive as
        // long as the image is used.
        const QImage strided(padded.data(), 2, 1, 32, QImage::Format_RGBA8888);
        QCOMPARE(fingerprint(imageContent(strided)), base);
        // The same pixels in another storage format.
        QCOMPARE(fingerprint(imageContent(twoPixels().convertToFormat(QImage::Format_ARGB32))), base);

        QImage other = twoPixels();
        // Byte 7 is the alpha of the second pixel. Going from 128 to 129 is the smallest possible
        // change and must still show.
        other.scanLine(0)[7] = 129;
        QVERIFY(fingerprint(imageContent(other)) != base);

        // The rendered image, not the capture, is what a share sends; the
        // renderer carries no colour profile, so neither does the fingerprint.
        QImage profiled = twoPixels();
        profiled.setColorSpace(QColorSpace::SRgb);
        QCOMPARE(fingerprint(imageContent(profiled)), base);

        // Video fields do not take part in an image fingerprint.
        ShareContent withVideoFields = imageContent();
        withVideoFields.segments = {{0, 5}};
        // The same width makes a video fingerprint fail, as a row of videoFailures shows, so an
        // image must not even have its presentation validated.
        withVideoFields.presentation.webcam.borderWidth = 100000;
        QCOMPARE(fingerprint(withVideoFields), base);
    }

    void imageFailures()
    {
        ShareContent broken = imageContent();
        broken.document.crop = QRect(5, 5, 10, 10); // outside the 2 x 1 image: fails validation
        QVERIFY(fingerprint(broken).isEmpty());
        QVERIFY(fingerprint(imageContent(QImage())).isEmpty());
        QVERIFY(fingerprint(ShareContent()).isEmpty()); // the default content: an empty image document

        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        // The flag is still false when the call begins, so only a check made after rendering can
        // notice it.
        cancelAt("rendered", cancel);
        QVERIFY(fingerprint(imageContent(), cancel).isEmpty()); // cancelled before the rows are hashed
    }

    void cancelledBeforeTouchesNothing()
    {
        ShareContent content = videoContent();
        content.videoPath = temp.filePath("never-read.mp4");
        QVERIFY(fingerprint(content, std::make_shared<std::atomic<bool>>(true)).isEmpty());
        bool rendered = false;
        // Ignores the stage name, so reaching any stage at all sets the variable. An empty result
        // alone would not show that the work was skipped.
        detail::setFingerprintStageHookForTesting([&rendered](const char*) { rendered = true; });
        QVERIFY(fingerprint(imageContent(), std::make_shared<std::atomic<bool>>(true)).isEmpty());
        QVERIFY(!rendered);
    }

    void videoIsStableAndDiffersFromImage()
    {
        const QByteArray first = fingerprint(videoContent());
        QCOMPARE(first.size(), 32);
        // A cancel flag that is supplied but never set must not influence the result.
        QCOMPARE(fingerprint(videoContent(), std::make_shared<std::atomic<bool>>(false)), first);
        ShareContent withDocument = videoContent();
        withDocument.document = imageContent().document; // the document does not take part
        QCOMPARE(fingerprint(withDocument), first);
        ShareContent unhashed = videoContent();
        // Stream labels and recording options are left out of the fingerprint, so content that
        // differs only in them still counts as the same.
        unhashed.mediaInfo.audioStreams = {VideoAudioStream{"Mikrofon", 0, "mic"}};
        unhashed.mediaInfo.recordingOptions = {{"cursor", true}};
        QCOMPARE(fingerprint(unhashed), first);
        QVERIFY(first != fingerprint(imageContent()));
    }

    // Each row holds a function that alters one aspect of a valid content. A field newly added to
    // the fingerprint needs a row here, or nothing notices when it is dropped again.
    void videoChanges_data()
    {
        QTest::addColumn<std::function<void(ShareContent&)>>("change");
        using Change = std::function<void(ShareContent&)>;
        // The segments stay the same and only their order changes, which gives a different film.
        QTest::newRow("segments reordered") << Change([](ShareContent& c) { std::swap(c.segments[0], c.segments[1]); });
        QTest::newRow("segment end") << Change([](ShareContent& c) { c.segments[1].endMs = 3999; });
        QTest::newRow("overlay time") << Change([](ShareContent& c) { c.overlays[0].outMs = 901; });
        QTest::newRow("presentation") << Change([](ShareContent& c) { c.presentation.clicksVisible = false; });
        QTest::newRow("media track clip") << Change([](ShareContent& c) { c.mediaTracks[0].clips[0].startMs = 1; });
        QTest::newRow("no media tracks") << Change([](ShareContent& c) { c.mediaTracks.clear(); });
        QTest::newRow("duration") << Change([](ShareContent& c) { c.mediaInfo.durationMs = 4001; });
        QTest::newRow("fps") << Change([](ShareContent& c) { c.mediaInfo.fps = 29.97; });
        QTest::newRow("audio") << Change([](ShareContent& c) { c.mediaInfo.hasAudio = true; });
        QTest::newRow("webcam ordinal") << Change([](ShareContent& c) { c.mediaInfo.webcamVideoOrdinal = 2; });
        QTest::newRow("webcam size") << Change([](ShareContent& c) { c.mediaInfo.webcamSize = QSize(640, 480); });
        QTest::newRow("webcam duration") << Change([](ShareContent& c) { c.mediaInfo.webcamDurationMs = 5; });
        QTest::newRow("cursor source size") << Change([](ShareContent& c) { c.cursorTrack.sourceSize = QSize(1, 1); });
        // 5.5 and 5.25 both truncate to 5, so this row fails if the position is hashed as a whole
        // number.
        QTest::newRow("cursor sample x") << Change([](ShareContent& c) { c.cursorTrack.samples[0].x = 5.25; });
        QTest::newRow("cursor sample hotspot") << Change([](ShareContent& c) { c.cursorTrack.samples[0].hotspot = {1, 0}; });
        QTest::newRow("cursor sample visible") << Change([](ShareContent& c) { c.cursorTrack.samples[1].visible = true; });
        // Writing through scanLine() detaches the image first, so only this sample's pixels
        // change.
        QTest::newRow("cursor image") << Change([](ShareContent& c) { c.cursorTrack.samples[0].image.scanLine(0)[0] = 1; });
        QTest::newRow("cursor image added") << Change([](ShareContent& c) { c.cursorTrack.samples[1].image = twoPixels(); });
        QTest::newRow("input event key") << Change([](ShareContent& c) { c.cursorTrack.inputEvents[0].key = Qt::Key_A; });
        QTest::newRow("no input events") << Change([](ShareContent& c) { c.cursorTrack.inputEvents.clear(); });
        QTest::newRow("one byte of the file") << Change([this](ShareContent& c) {
            const QString copy = temp.filePath("changed.mp4");
            // QFile::copy does not overwrite an existing file, so a leftover copy has to go first.
            QFile::remove(copy);
            QFile::copy(video, copy);
            QFile file(copy);
            // ReadWrite keeps the copied bytes, while WriteOnly alone would truncate the file.
            file.open(QIODevice::ReadWrite);
            // The offset lies in the second chunk, three bytes past the first 1048576. One "v"
            // becomes "w" and the length stays the same, so neither the size nor the first chunk
            // gives the change away.
            file.seek(1048576 + 3);
            file.write("w");
            c.videoPath = copy;
        });
    }

    void videoChanges()
    {
        QFETCH(std::function<void(ShareContent&)>, change);
        ShareContent content = videoContent();
        const QByteArray before = fingerprint(content);
        change(content);
        const QByteArray after = fingerprint(content);
        // An empty result would also differ from the earlier one, so the length proves that the
        // change led to a real fingerprint and not to a failure.
        QCOMPARE(after.size(), 32);
        QVERIFY(after != before);
    }

    void videoFailures_data()
    {
        QTest::addColumn<std::function<void(ShareContent&)>>("change");
        using Change = std::function<void(ShareContent&)>;
        QTest::newRow("missing file") << Change([this](ShareContent& c) { c.videoPath = temp.filePath("missing.mp4"); });
        QTest::newRow("directory") << Change([this](ShareContent& c) { c.videoPath = temp.path(); });
        // The target is the readable clip, so an empty result can only come from refusing the link
        // itself.
        QTest::newRow("link to the video") << Change([this](ShareContent& c) {
            const QString link = temp.filePath("linked.mp4");
            QFile::remove(link);
            QFile::link(c.videoPath, link);
            c.videoPath = link;
        });
        QTest::newRow("unreadable") << Change([this](ShareContent& c) {
            c.videoPath = temp.filePath("locked.mp4");
            QFile file(c.videoPath);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            // Takes away all permissions, the owner's included, after the file was opened for
            // writing.
            file.setPermissions({});
        });
        QTest::newRow("invalid presentation") << Change([](ShareContent& c) { c.presentation.webcam.borderWidth = 100000; });
    }

    void videoFailures()
    {
        QFETCH(std::function<void(ShareContent&)>, change);
        ShareContent content = videoContent();
        change(content);
        // An account such as root can open the file despite its permissions. The row would then
        // test nothing, so it is skipped.
        if (QTest::currentDataTag() == QLatin1String("unreadable") && QFile(content.videoPath).open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        QVERIFY(fingerprint(content).isEmpty());
    }

    void cancelAfterTheFile()
    {
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        // Set from the hook and not beforehand, so the call passes its first check and has to
        // notice the flag later on.
        cancelAt("edits", cancel);
        QVERIFY(fingerprint(videoContent(), cancel).isEmpty());
    }

    void cancelDuringTheFileHash()
    {
        const QString big = temp.filePath("big.mp4");
        // 32 MiB gives the watcher a fair chance to find the hash part way through, which the
        // small clip would hardly allow.
        QVERIFY(makeSparse(big, 32LL * 1048576));
        ShareContent content = videoContent();
        content.videoPath = big;
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        const std::optional<QByteArray> result = hashedWhileActedOn(big, [&cancel] { cancel->store(true); }, [&] {
            cancel->store(false); // a round the hash won may have been cancelled after it
            return fingerprint(content, cancel);
        });
        QVERIFY2(result, "every hash was through before it could be cancelled");
        // Now that a round is known to have counted, empty means that the hash gave up instead of
        // returning a digest of the whole file.
        QVERIFY(result->isEmpty());
        QFile::remove(big);
    }

    void fileChangedWhileHashed_data()
    {
        // Appending changes the length as well as the time, while touching changes the
        // modification time alone. Both have to be noticed, so comparing sizes would not be
        // enough.
        QTest::addColumn<bool>("append");
        QTest::newRow("appended") << true;
        QTest::newRow("touched") << false;
    }

    void fileChangedWhileHashed()
    {
        QFETCH(bool, append);
        const QString big = temp.filePath("changing.mp4");
        QVERIFY(makeSparse(big, 32LL * 1048576));
        ShareContent content = videoContent();
        content.videoPath = big;
        // Runs on the watcher's thread. Capturing big by reference is fine because each round
        // joins that thread before it ends.
        const auto change = [&big, append] {
            QFile file(big);
            if (append) {
                file.open(QIODevice::Append);
                file.write("more");
            } else {
                file.open(QIODevice::ReadWrite);
                // The time is one hour before now, well away from the one the file got when it was
                // created, so the change does not depend on the resolution of the file system's
                // clock.
                file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime);
            }
        };
        // A round the hash won leaves the file changed; the next one changes
        // it again while it is read.
        const std::optional<QByteArray> result = hashedWhileActedOn(big, change, [&] { return fingerprint(content); });
        QVERIFY2(result, "every hash was through before the file could change");
        // Bytes read before and after the change may belong to different states of the file, so no
        // fingerprint may be given for them.
        QVERIFY(result->isEmpty());
        QFile::remove(big);
    }
};

GLIMMORA_TEST_MAIN(ShareFingerprintTest)
#include "tst_sharefingerprint.moc"
