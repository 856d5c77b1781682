// Writing one job into the archive directory: image entries, new video
// entries with their cursor sidecar and clip assets, and video updates.

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archive/cursorsidecar.h"
#include "archivefixture.h"
#include "support/testsession.h"

#include "document/projectreader.h"
#include "document/projectwriter.h"

#include <QCryptographicHash>
#include <QThreadPool>
#include <QImageReader>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

using namespace glimmora;
using namespace glimmora::test;

namespace {

using Job = CaptureArchive::Job;

// Both masks are compared for equality, so an entry with one owner bit missing fails as well. The
// directory needs the execute bit on top, since without it the owner could not open the files
// inside.
constexpr QFileDevice::Permissions FileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions DirectoryMode = FileMode | QFileDevice::ExeOwner;

// Puts all paths into a single track, in the given order and unchanged. An empty or repeated path
// stays a clip of its own, which lets a test check how such clips are treated.
QJsonObject projectWithClips(const QStringList& paths)
{
    QJsonArray clips;
    for (const QString& path : paths)
        clips.append(QJsonObject{{"path", path}, {"startMs", 0}});
    return {{"segments", QJsonArray{1}},
            {"mediaTracks", QJsonArray{QJsonObject{{"id", "extra"}, {"clips", clips}}}}};
}

// Flattens the clips of all tracks in track order, then clip order. A clip without a path gives an
// empty string rather than being skipped, so positions in the result still match positions in the
// project.
QStringList clipPaths(const QJsonObject& project)
{
    QStringList paths;
    const QJsonArray tracks = project.value("mediaTracks").toArray();
    for (const QJsonValue& track : tracks) {
        // The array is a value of its own and lives for the whole loop; the temporary objects it
        // was taken from may go before the first clip is read.
        for (const QJsonValue& clip : track.toObject().value("clips").toArray())
            paths.append(clip.toObject().value("path").toString());
    }
    return paths;
}

// Lists names that begin with a dot, which is how a staging directory left in the root would show
// up. The Hidden flag is needed because entryList() otherwise leaves such names out; a clean root
// gives an empty list.
QStringList hiddenNames(const QString& root)
{
    return QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

} // namespace

// Every write test builds a job, passes it to the static writeEntry() and compares the returned
// error text, where an empty string means success, before looking at the files on disk. Refusals
// are checked twice over: by their message and by what must not have changed. Qt Test runs a slot
// that has a _data partner once per row, so the body must work again with the same file names.
class TestArchiveWriter : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class, so files made under a fixed name in one test or row are
    // not automatically gone in the next. Archive roots come from freshRoot() for each run.
    ArchiveScratch m_scratch;

    QString freshRoot() { return m_scratch.freshRoot(); }

    QString source(const QString& name, const QByteArray& bytes) { return m_scratch.source(name, bytes); }

    static Job imageJob(const QString& id, const DocumentState& document)
    {
        Job job;
        job.id = id;
        job.kind = Job::Image;
        job.document = document;
        return job;
    }

    // The 2500 ms set here is relied on elsewhere: newVideo() expects it in the manifest and
    // updateDuration() uses it as the stored length. No thumbnail is set, so a test that checks
    // one has to add it.
    static Job videoJob(const QString& id, const QString& sourcePath, const QJsonObject& project = {})
    {
        Job job;
        job.id = id;
        job.kind = Job::AddVideo;
        job.sourceVideoPath = sourcePath;
        job.durationMs = 2500;
        job.project = project;
        job.label = QStringLiteral("Bildschirmaufnahme");
        return job;
    }

    // A duration of -1 means that the stored length stays as it is. Neither a source path nor a
    // thumbnail is filled in, because the update works on an entry that already has its video.
    static Job updateJob(const QString& id, const QJsonObject& project, qint64 durationMs = -1)
    {
        Job job;
        job.id = id;
        job.kind = Job::UpdateVideo;
        job.project = project;
        job.durationMs = durationMs;
        return job;
    }

private Q_SLOTS:
    // Entry writes and the leftover sweep run on the global pool; the
    // application must not be torn down under a job still running.
    void cleanupTestCase() { QVERIFY(QThreadPool::globalInstance()->waitForDone(10000)); }

    // Writes the same id twice, first with a large image and then with a small one, so that
    // creating an entry and replacing it are both covered.
    void imageRoundTrip()
    {
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        const DocumentState first = document(QSize(1200, 900), Qt::darkCyan);
        QCOMPARE(CaptureArchive::writeEntry(root, imageJob(id, first)).error, QString());
        const QString project = QDir(root).filePath(id + QStringLiteral(".glimmora"));
        const QString thumbnail = QDir(root).filePath(id + QStringLiteral(".png"));
        QCOMPARE(mode(root), DirectoryMode);
        QCOMPARE(mode(project), FileMode);
        QCOMPARE(mode(thumbnail), FileMode);
        // The thumbnail keeps the aspect ratio: 1200 x 900 brought down to a height of 640 gives a
        // width of 1200 * 640 / 900 = 853.3, stored as 853.
        QCOMPARE(QImageReader(thumbnail).size(), QSize(853, 640));
        QString error;
        std::optional<DocumentState> loaded = loadProject(project, &error);
        // Stops the test before the empty optional is dereferenced below, and puts the loader's
        // own message into the failure output.
        QVERIFY2(loaded, qPrintable(error));
        // QImage treats images of different pixel formats as unequal even when they look the same,
        // so both sides are brought to one format first.
        QCOMPARE(loaded->baseImage.convertToFormat(QImage::Format_ARGB32),
                 first.baseImage.convertToFormat(QImage::Format_ARGB32));

        // A second write replaces both files; no staging directory stays.
        const DocumentState second = document(QSize(300, 200), Qt::darkRed);
        QCOMPARE(CaptureArchive::writeEntry(root, imageJob(id, second)).error, QString());
        loaded = loadProject(project, &error);
        QVERIFY2(loaded, qPrintable(error));
        QCOMPARE(loaded->baseImage.convertToFormat(QImage::Format_ARGB32),
                 second.baseImage.convertToFormat(QImage::Format_ARGB32));
        // An image smaller than the thumbnail bounds keeps its size; 300 x 200 is not scaled up.
        QCOMPARE(QImageReader(thumbnail).size(), QSize(300, 200));
        QCOMPARE(hiddenNames(root), QStringList());
    }

    void imageTargetInTheWay_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("link to an outside file") << true;
        QTest::newRow("directory") << false;
    }

    // Something other than a regular file sits where the project file should go. The write has to
    // be refused as a whole, without following the link and without leaving a lone thumbnail.
    void imageTargetInTheWay()
    {
        QFETCH(bool, link);
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        const QString project = QDir(root).filePath(id + QStringLiteral(".glimmora"));
        // Created for both rows, but only the link row points at it. There, a write that followed
        // the link would replace the text "keep".
        const QString outside = source(QStringLiteral("outside.glimmora"), "keep");
        if (link)
            QVERIFY(QFile::link(outside, project));
        else
            QVERIFY(QDir().mkpath(project));
        QCOMPARE(CaptureArchive::writeEntry(root, imageJob(id, document())).error,
                 QStringLiteral("Verknüpfte oder ungültige Archivziele werden nicht überschrieben."));
        QCOMPARE(readFile(outside), QByteArray("keep"));
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(id + QStringLiteral(".png"))));
    }

    // A document that cannot be saved must leave the existing project file as it was.
    void imageDocumentRefused()
    {
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        const QString project = QDir(root).filePath(id + QStringLiteral(".glimmora"));
        QVERIFY(writeFileAndFolders(project, "previous"));
        DocumentState broken = document();
        broken.baseImage = QImage();
        QString expected;
        // Asks saveProject() directly for its message on the same broken document. The test then
        // checks that writeEntry() passes this text on, without repeating the wording here.
        QVERIFY(!saveProject(m_scratch.filePath(QStringLiteral("probe.glimmora")), broken, &expected));
        QCOMPARE(CaptureArchive::writeEntry(root, imageJob(id, broken)).error, expected);
        QCOMPARE(readFile(project), QByteArray("previous"));
        QCOMPARE(hiddenNames(root), QStringList());
    }

    // Covers a complete new entry in one go: media copy, manifest, scaled thumbnail, rewritten
    // project and clip asset, with their permissions.
    void newVideo()
    {
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        // The upper-case suffix has to end up as media.mp4. The size is 3145745 bytes, an odd
        // number, so a copy in even-sized blocks that lost its partial last block would fail the
        // byte comparison.
        const QString video = source(QStringLiteral("clip.MP4"), QByteArray(3 * 1048576 + 17, 'v'));
        const QString music = source(QStringLiteral("music.ogg"), "music-bytes");
        // The same file is used twice with an empty path in between. This must give one asset that
        // both clips share, while the empty path stays empty and in its place.
        Job job = videoJob(id, video, projectWithClips({music, QString(), music}));
        // Longer than the manifest keeps: 600 characters go in and the first 512 are expected
        // back.
        job.label = QString(600, QLatin1Char('L'));
        job.thumbnail = QImage(1920, 1080, QImage::Format_ARGB32);
        job.thumbnail.fill(Qt::green);
        QCOMPARE(CaptureArchive::writeEntry(root, job).error, QString());

        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        QCOMPARE(mode(dir.path()), DirectoryMode);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("media.mp4"))), readFile(video));
        const QJsonObject stored = readJson(dir.filePath(QStringLiteral("manifest.json")));
        // The whole object is compared, so an additional key in the manifest fails the test just
        // as a wrong value does.
        QCOMPARE(stored, manifest(QStringLiteral("media.mp4"), 2500, QString(512, QLatin1Char('L'))));
        // Half of 1920 x 1080. Here the width of 960 sets the scale, whereas in imageRoundTrip()
        // it is the height of 640.
        QCOMPARE(QImageReader(dir.filePath(QStringLiteral("thumbnail.png"))).size(), QSize(960, 540));
        const QJsonObject project = readJson(dir.filePath(QStringLiteral("project.json")));
        const QStringList assets = archive::archiveAssets(project);
        QCOMPARE(assets.size(), 1);
        QCOMPARE(clipPaths(project), (QStringList{assets.first(), QString(), assets.first()}));
        QCOMPARE(readFile(dir.filePath(assets.first())), QByteArray("music-bytes"));
        for (const QString& name : dir.entryList(QDir::Files))
            QCOMPARE(mode(dir.filePath(name)), FileMode);
        QCOMPARE(hiddenNames(root), QStringList());

        // Read back, the clip points into the entry.
        CaptureArchive store(root);
        // On disk the project holds bare asset names, and videoProject() turns them into absolute
        // paths. The empty path must not become the path of the entry directory in that step.
        QCOMPARE(clipPaths(store.videoProject(id)),
                 (QStringList{dir.absoluteFilePath(assets.first()), QString(), dir.absoluteFilePath(assets.first())}));
    }

    void newVideoRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("unsupported suffix") << "ts";
        QTest::newRow("relative path") << "relative";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("missing file") << "missing";
        QTest::newRow("source is a link") << "link";
        QTest::newRow("source is a directory") << "directory";
        QTest::newRow("entry already there") << "exists";
    }

    // Each row spoils one condition of an otherwise valid job. All of them share one message, so a
    // row has to keep the other conditions intact to show that its own was the reason.
    void newVideoRefused()
    {
        QFETCH(QString, setup);
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        QString path = source(QStringLiteral("clip.mp4"), "video");
        if (setup == QLatin1String("ts"))
            path = source(QStringLiteral("clip.ts"), "video");
        else if (setup == QLatin1String("relative"))
            path = QStringLiteral("clip.mp4");
        else if (setup == QLatin1String("empty"))
            path = source(QStringLiteral("clip.mp4"), QByteArray());
        else if (setup == QLatin1String("missing"))
            path += QStringLiteral(".gone.mp4");
        else if (setup == QLatin1String("link")) {
            // The link also ends in .mp4 and leads to a readable, non-empty file, so being a link
            // is the only thing wrong with it.
            const QString linked = QFileInfo(path).absolutePath() + QStringLiteral("/linked.mp4");
            QVERIFY(QFile::link(path, linked));
            path = linked;
        } else if (setup == QLatin1String("directory")) {
            // Carries a supported suffix for the same reason: the refusal has to come from its
            // being a directory.
            path = m_scratch.filePath(QStringLiteral("folder.mp4"));
            QVERIFY(QDir().mkpath(path));
        } else if (setup == QLatin1String("exists")) {
            // A plain file takes the entry's place. It stays there after the refusal, which is why
            // the check below asks for "no directory" instead of "nothing there".
            QVERIFY(writeFileAndFolders(QDir(root).filePath(id + QStringLiteral(".video")), "in the way"));
        }
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, path)).error,
                 QStringLiteral("Die Videodatei ist nicht lesbar oder das Archivziel ist bereits vorhanden."));
        QCOMPARE(QFileInfo(QDir(root).filePath(id + QStringLiteral(".video"))).isDir(), false);
        QCOMPARE(hiddenNames(root), QStringList());
    }

    // A second thread appends to the source while it is copied, and the copy has to notice.
    // Nothing between starting the thread and wait() may return early, which includes a failing
    // QCOMPARE or QVERIFY: the thread uses this function's locals by reference.
    void sourceGrowsDuringTheCopy()
    {
        const QString root = freshRoot();
        // 32 MiB make the copy last long enough for an append, tried about every 100 microseconds,
        // to fall into it.
        const QString video = source(QStringLiteral("live.mp4"), QByteArray(32 * 1048576, 'g'));
        std::atomic_bool done{false};
        std::atomic_bool appending{false};
        QThread* writer = QThread::create([&] {
            QFile file(video);
            if (!file.open(QIODevice::Append))
                return;
            while (!done) {
                file.write("more");
                // QFile buffers its writes. Without the flush the added bytes could stay in this
                // process and the file would not grow during the copy.
                file.flush();
                // Set only after the first append has been flushed, so the copy starts on a file
                // that is already growing. If the file cannot be opened this never happens, and
                // the wait outside ends through isFinished() instead.
                appending = true;
                QThread::usleep(100);
            }
        });
        writer->start();
        // The recorder keeps writing from before the copy starts until after it ends.
        while (!appending && !writer->isFinished())
            QThread::usleep(100);
        // On a starved machine the writer may not get a core during one
        // whole copy; that copy saw a file that did not change and may
        // succeed. Only a copy the writer did run into shows the refusal,
        // so a few are tried: one that never refuses is the fault.
        QString error;
        QString id;
        QStringList leftOver;
        // Stops at the first refusal or the first leftover, whichever comes first. Twenty copies
        // that all succeed leave the error empty, and the comparison after the loop then fails.
        for (int attempt = 0; attempt < 20 && error.isEmpty() && leftOver.isEmpty(); ++attempt) {
            // Each attempt takes a new id, since an entry that already exists would be refused for
            // that reason. The id is declared outside the loop because the last check needs the
            // one of the refused attempt.
            id = archive::newEntryId();
            error = CaptureArchive::writeEntry(root, videoJob(id, video)).error;
            // Only recorded here; it is compared once the writer thread has ended.
            leftOver = hiddenNames(root);
            if (error.isEmpty())
                QDir(QDir(root).filePath(id + QStringLiteral(".video"))).removeRecursively();
        }
        // The writer loops until it sees this flag, so it has to be set before wait(), which would
        // otherwise block for good.
        done = true;
        writer->wait();
        delete writer;
        QCOMPARE(leftOver, QStringList());
        QCOMPARE(error, QStringLiteral("Die Videodatei wurde während des Kopierens verändert oder konnte "
                                       "nicht vollständig geschrieben werden."));
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(id + QStringLiteral(".video"))));
    }

    // The directories above a source are the user's: a linked home is fine.
    void sourceBelowALinkedDirectory()
    {
        const QString root = freshRoot();
        const QString video = source(QStringLiteral("clip.webm"), "webm-bytes");
        const QString linkedDir = m_scratch.filePath(QStringLiteral("linked-videos"));
        QVERIFY(QFile::link(QFileInfo(video).absolutePath(), linkedDir));
        const QString id = archive::newEntryId();
        // Only the directory part of the path goes through a link; the last component is a regular
        // file. That is the difference from the link row of newVideoRefused(), which is refused.
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, linkedDir + QStringLiteral("/clip.webm"))).error,
                 QString());
        QCOMPARE(readFile(QDir(root).filePath(id + QStringLiteral(".video/media.webm"))), QByteArray("webm-bytes"));
    }

    void cursorSidecar_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no sidecar") << "none" << true;
        QTest::newRow("sidecar of this video") << "match" << true;
        QTest::newRow("sidecar of another video") << "other" << false;
        QTest::newRow("sidecar is a link") << "link" << false;
        QTest::newRow("sidecar is not JSON") << "broken" << false;
    }

    // The sidecar lies next to the video under its full name plus a suffix, so rec.mkv has
    // rec.mkv.cursor.json, and the copy in the entry follows media.mkv in the same way. It belongs
    // to the video when its sourceSha256 is the hash of the video's bytes. A bad sidecar refuses
    // the whole entry instead of being dropped.
    void cursorSidecar()
    {
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        const QString root = freshRoot();
        const QByteArray bytes("recorded video bytes");
        const QString video = source(QStringLiteral("rec.mkv"), bytes);
        const QString sidecarPath = video + QStringLiteral(".cursor.json");
        // Lower-case hex of the SHA-256 over exactly the bytes written to the video file.
        const QByteArray own = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        const QByteArray other = QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex();
        const auto sidecar = [](const QByteArray& sha) {
            return json({{"version", 1}, {"sourceSha256", QString::fromLatin1(sha)}, {"samples", QJsonArray{}}});
        };
        if (setup == QLatin1String("match"))
            QVERIFY(writeFileAndFolders(sidecarPath, sidecar(own)));
        else if (setup == QLatin1String("other"))
            QVERIFY(writeFileAndFolders(sidecarPath, sidecar(other)));
        else if (setup == QLatin1String("link")) {
            // The linked document carries the right hash, so the link itself is the only ground
            // for refusing it.
            const QString real = source(QStringLiteral("real.cursor.json"), sidecar(own));
            QVERIFY(QFile::link(real, sidecarPath));
        } else if (setup == QLatin1String("broken"))
            QVERIFY(writeFileAndFolders(sidecarPath, "{\"sourceSha256\":"));

        const QString id = archive::newEntryId();
        const QString error = CaptureArchive::writeEntry(root, videoJob(id, video)).error;
        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        if (!accepted) {
            QCOMPARE(error, QStringLiteral("Die getrennten Cursordaten sind beschädigt oder gehören nicht zu diesem Video."));
            QVERIFY(!dir.exists());
            QCOMPARE(hiddenNames(root), QStringList());
            return;
        }
        QCOMPARE(error, QString());
        const QString copy = dir.filePath(QStringLiteral("media.mkv.cursor.json"));
        // Also covers the row without a sidecar: the entry is accepted and no empty or made-up
        // sidecar may appear in it.
        QCOMPARE(QFileInfo::exists(copy), setup == QLatin1String("match"));
        if (setup == QLatin1String("match")) {
            QCOMPARE(readFile(copy), sidecar(own));
            QCOMPARE(mode(copy), FileMode);
        }
    }

    // The video model judges sidecar documents through the archive's hook.
    void installedSidecarReader()
    {
        const QString root = freshRoot();
        const QString video = source(QStringLiteral("rec.mp4"), "bytes");
        QString seen;
        // The reader stays installed beyond this call and holds a reference to the local variable
        // seen, so it must not outlive this function.
        archive::installCursorSidecarReader([&seen](const QString& path, QByteArray* raw, QString* error) {
            seen = path;
            raw->clear();
            *error = QStringLiteral("refused by the video model");
            return false;
        });
        const QString id = archive::newEntryId();
        const QString error = CaptureArchive::writeEntry(root, videoJob(id, video)).error;
        // Taken out before the first comparison, because a failing QCOMPARE returns at once and
        // would leave later tests with this reader and its dangling reference.
        archive::installCursorSidecarReader({});
        QCOMPARE(error, QStringLiteral("refused by the video model"));
        // The reader is given the path of the video, not of the sidecar, and it is called even
        // though no sidecar file exists here.
        QCOMPARE(seen, video);
        QVERIFY(!QFileInfo::exists(QDir(root).filePath(id + QStringLiteral(".video"))));
        // With an empty function installed the same job succeeds, under the same id, so the
        // refusal left nothing behind that blocks the entry.
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, video)).error, QString());
    }

    void updateDuration_data()
    {
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("keep (-1)") << qint64(-1) << false;
        QTest::newRow("same as stored") << qint64(2500) << false;
        QTest::newRow("new length") << qint64(9000) << true;
    }

    // The manifest is rewritten only if the length really changes, while the project and the
    // thumbnail are replaced in every row.
    void updateDuration()
    {
        QFETCH(qint64, durationMs);
        QFETCH(bool, rewritten);
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, source(QStringLiteral("a.mp4"), "v"))).error, QString());
        const QString manifestPath = QDir(root).filePath(id + QStringLiteral(".video/manifest.json"));
        // Indented on purpose: a rewrite would make it compact.
        const QByteArray indented = QJsonDocument(readJson(manifestPath)).toJson(QJsonDocument::Indented);
        QVERIFY(writeFileAndFolders(manifestPath, indented));

        // Differs from the empty project the entry was created with, so an update that skipped
        // project.json would be noticed.
        Job job = updateJob(id, {{"segments", QJsonArray{2}}}, durationMs);
        job.thumbnail = QImage(100, 50, QImage::Format_ARGB32);
        job.thumbnail.fill(Qt::white);
        QCOMPARE(CaptureArchive::writeEntry(root, job).error, QString());
        if (rewritten)
            QCOMPARE(readJson(manifestPath).value("durationMs").toInteger(), durationMs);
        else
            QCOMPARE(readFile(manifestPath), indented);
        QCOMPARE(readJson(QDir(root).filePath(id + QStringLiteral(".video/project.json"))),
                 (QJsonObject{{"segments", QJsonArray{2}}}));
        QCOMPARE(QImageReader(QDir(root).filePath(id + QStringLiteral(".video/thumbnail.png"))).size(), QSize(100, 50));
    }

    // An update never creates an entry: with an unknown id it fails.
    void updateWithoutEntry()
    {
        const QString root = freshRoot();
        QCOMPARE(CaptureArchive::writeEntry(root, updateJob(archive::newEntryId(), {})).error,
                 QStringLiteral("Die Videobearbeitung konnte nicht sicher gespeichert werden."));
    }

    // Follows one clip through four writes: first copy, changed content, deleted source and a
    // project that comes back from the store.
    void assetVersions()
    {
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        const QString clip = source(QStringLiteral("voice.wav"), "first take");
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, source(QStringLiteral("a.mp4"), "v"),
                                                           projectWithClips({clip, clip}))).error,
                 QString());
        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        const QString projectPath = dir.filePath(QStringLiteral("project.json"));
        const QStringList firstAssets = archive::archiveAssets(readJson(projectPath));
        QCOMPARE(firstAssets.size(), 1);

        // A changed file is a new version: a second asset, both listed.
        QVERIFY(writeFileAndFolders(clip, "second take, longer"));
        QCOMPARE(CaptureArchive::writeEntry(root, updateJob(id, projectWithClips({clip}))).error, QString());
        // The first asset stays listed although no clip refers to it any more. New versions go to
        // the end, so first() is the oldest and last() the newest.
        const QStringList secondAssets = archive::archiveAssets(readJson(projectPath));
        QCOMPARE(secondAssets.size(), 2);
        QCOMPARE(secondAssets.first(), firstAssets.first());
        QCOMPARE(clipPaths(readJson(projectPath)), QStringList{secondAssets.last()});
        QCOMPARE(readFile(dir.filePath(secondAssets.last())), QByteArray("second take, longer"));

        // The file is gone: the clip keeps its last copy.
        QVERIFY(QFile::remove(clip));
        // The path in the job still names the deleted file. It has to lead to the newest copy, not
        // to the first one.
        QCOMPARE(CaptureArchive::writeEntry(root, updateJob(id, projectWithClips({clip}))).error, QString());
        QCOMPARE(clipPaths(readJson(projectPath)), QStringList{secondAssets.last()});

        // A project handed out by the store names the assets by absolute path.
        CaptureArchive store(root);
        const QJsonObject handedOut = store.videoProject(id);
        QCOMPARE(CaptureArchive::writeEntry(root, updateJob(id, handedOut)).error, QString());
        QCOMPARE(clipPaths(readJson(projectPath)), QStringList{secondAssets.last()});
        // The absolute paths were recognised as the entry's own assets. Had they been taken for
        // outside files, a further copy would appear in the list.
        QCOMPARE(archive::archiveAssets(readJson(projectPath)), secondAssets);
    }

    void failedProjectDropsItsCopies_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("relative clip path") << "relative";
        QTest::newRow("clip is a link") << "link";
        QTest::newRow("tracks as an object") << "object";
        QTest::newRow("grows over 4 MiB through asset names") << "grows";
    }

    // The entry exists beforehand, so every row is an update that fails over its project.
    // Afterwards no copied asset may remain and project.json must have its former bytes.
    void failedProjectDropsItsCopies()
    {
        QFETCH(QString, setup);
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, source(QStringLiteral("a.mp4"), "v"))).error, QString());
        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        const QByteArray before = readFile(dir.filePath(QStringLiteral("project.json")));
        // Placed first in the clip list, so a valid file comes before the one that is refused and
        // its copy would have to be undone.
        const QString good = source(QStringLiteral("good.wav"), "good");
        QJsonObject project;
        if (setup == QLatin1String("relative")) {
            project = projectWithClips({good, QStringLiteral("relative.wav")});
        } else if (setup == QLatin1String("link")) {
            // The running number keeps the name unique, since QFile::link() fails if the link name
            // is already taken.
            const QString linked = m_scratch.filePath(QStringLiteral("linked%1.wav").arg(m_scratch.next()));
            QVERIFY(QFile::link(good, linked));
            project = projectWithClips({good, linked});
        } else if (setup == QLatin1String("object")) {
            project = {{"mediaTracks", QJsonObject{{"clips", QJsonArray{}}}}};
        } else {
            project = projectWithClips({good});
            const qint64 size = json(project).size();
            // Fills the project to just under the limit. In compact JSON the member costs 9 bytes
            // besides its text (comma, quoted name, colon, two quotes), so the total is limit - 12
            // + 9, three bytes short. The job is therefore acceptable as handed in and crosses the
            // limit only when the asset names are added.
            project.insert("pad", QString(archive::VideoProjectLimit - size - 12, QLatin1Char('p')));
            QVERIFY(json(project).size() <= archive::VideoProjectLimit);
        }
        // Not the message projectSizeLimit() expects: that one is for a project too large as
        // handed in, this one for a failure while storing it.
        QCOMPARE(CaptureArchive::writeEntry(root, updateJob(id, project)).error,
                 QStringLiteral("Die Videobearbeitung konnte nicht sicher gespeichert werden."));
        QCOMPARE(dir.entryList({QStringLiteral("asset-*")}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(readFile(dir.filePath(QStringLiteral("project.json"))), before);
    }

    void projectSizeLimit_data()
    {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("stored");
        QTest::newRow("exactly 4 MiB") << 0 << true;
        QTest::newRow("one byte more") << 1 << false;
    }

    void projectSizeLimit()
    {
        QFETCH(int, extra);
        QFETCH(bool, stored);
        const QString root = freshRoot();
        const QString id = archive::newEntryId();
        QCOMPARE(CaptureArchive::writeEntry(root, videoJob(id, source(QStringLiteral("a.mp4"), "v"))).error, QString());
        // Size of the document around an empty text. The letter p takes one byte, so a text of
        // limit - frame + extra letters gives a document of exactly limit + extra bytes.
        const qint64 frame = json({{"pad", QString()}}).size();
        const QJsonObject project{{"pad", QString(archive::VideoProjectLimit - frame + extra, QLatin1Char('p'))}};
        const QString error = CaptureArchive::writeEntry(root, updateJob(id, project)).error;
        QCOMPARE(error, stored ? QString() : QStringLiteral("Die Videometadaten sind ungültig oder zu groß."));
        CaptureArchive store(root);
        // In the accepted row this also shows that a project of exactly the limit can be read
        // back. In the refused row the entry must still return something other than the new
        // project.
        QCOMPARE(store.videoProject(id) == project, stored);
    }

    // The lower bound depends on the kind of job: -1 is refused for a new video but means "keep"
    // for an update, where -2 is the first invalid value.
    void invalidDuration()
    {
        const QString root = freshRoot();
        Job job = videoJob(archive::newEntryId(), source(QStringLiteral("a.mp4"), "v"));
        job.durationMs = -1;
        QCOMPARE(CaptureArchive::writeEntry(root, job).error,
                 QStringLiteral("Die Videometadaten sind ungültig oder zu groß."));
        // No entry exists under this id, yet the message is about the metadata and not the one
        // from updateWithoutEntry(). The duration is thus judged before the missing entry matters.
        QCOMPARE(CaptureArchive::writeEntry(root, updateJob(job.id, {}, -2)).error,
                 QStringLiteral("Die Videometadaten sind ungültig oder zu groß."));
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included after it.
GLIMMORA_TEST_MAIN(TestArchiveWriter)
#include "tst_archivewriter.moc"
