// What the archive lists and looks up, given exactly what lies on disk.

#include "archive/archivefiles.h"
#include "archive/capturearchive.h"
#include "archivefixture.h"
#include "support/testsession.h"

#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace glimmora;
using namespace glimmora::test;
using glimmora::archive::LabelLimit;

namespace {

// Reads as 15 January 2026, 10:11:12.123. imageFields expects exactly this moment back as a UTC
// creation time, so a change here has to be made there too.
const QString Stamp = QStringLiteral("20260115T101112123");

// Builds a media name of "asset-", the given character 64 times and ".media". asset('a') is used
// both as a file on disk and as a name inside project.json, and the two have to match to the
// letter.
QString asset(char digit)
{
    return QStringLiteral("asset-") + QString(64, QLatin1Char(digit)) + QStringLiteral(".media");
}

} // namespace

// The tests write archive entries straight to disk, open a CaptureArchive on that root and compare
// what it returns, so nothing here depends on the store's own way of saving. Most tests prepare
// the disk first and construct the store last; projectPathLookups also changes files under an open
// store to see which answers follow the disk.
class TestArchiveListing : public QObject {
    Q_OBJECT

private:
    // Several tests put files and links beside the root, in its parent directory, under fixed
    // names such as "other" or "elsewhere". They rely on freshRoot() giving a parent that no
    // earlier row has used, because QFile::link() does not replace an existing name.
    ArchiveScratch m_scratch;

    QString freshRoot() { return m_scratch.freshRoot(); }

    // Reduces the entries to their ids in the order of the listing, so one comparison checks which
    // entries are there, that none is extra and how they are sorted.
    static QStringList ids(const QList<CaptureArchiveEntry>& entries)
    {
        QStringList list;
        for (const CaptureArchiveEntry& entry : entries)
            list.append(entry.id);
        return list;
    }

private Q_SLOTS:
    void whatIsListed_data()
    {
        // The keyword selects a branch in whatIsListed(). A keyword without a branch leaves the
        // root empty, and a row that expects no entry would then pass without testing its case, so
        // add the row and the branch together.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("listed");
        QTest::newRow("image entry") << "image" << true;
        QTest::newRow("project name is no id") << "badname" << false;
        QTest::newRow("project file is a link") << "projectlink" << false;
        QTest::newRow("empty project file") << "emptyproject" << false;
        // The stamp 20260230T101112123 has the right number of digits in the right places, but no
        // such day exists. Checking the shape of an id is therefore not enough; the date has to be
        // real.
        QTest::newRow("30 February") << "february" << false;
        QTest::newRow("project name is a directory") << "projectdir" << false;
        QTest::newRow("video entry") << "video" << true;
        QTest::newRow("manifest version 2") << "version2" << false;
        QTest::newRow("manifest type image") << "typeimage" << false;
        QTest::newRow("media of another base name") << "basename" << false;
        QTest::newRow("media with a directory part") << "dirpart" << false;
        QTest::newRow("unsupported suffix") << "suffix" << false;
        QTest::newRow("empty media file") << "emptymedia" << false;
        QTest::newRow("media file is a link") << "medialink" << false;
        QTest::newRow("oversized manifest") << "bigmanifest" << false;
        QTest::newRow("manifest is a link") << "manifestlink" << false;
        QTest::newRow("video directory is a link") << "dirlink" << false;
        QTest::newRow("regular file where the directory should be") << "videofile" << false;
    }

    void whatIsListed()
    {
        QFETCH(QString, setup);
        QFETCH(bool, listed);
        const QString root = freshRoot();
        const QDir dir(root);
        // Not const, because two branches put another id in its place. The path in "video" is
        // built from this first value, so a branch that changes the id must not use "video"
        // afterwards.
        QString id = entryId(Stamp);
        const QDir video(dir.filePath(id + QStringLiteral(".video")));
        // Link targets go into the parent of the root. There they are real, readable files that
        // the listing cannot come across by itself, so an entry could appear only by following the
        // link.
        const QString outside = QFileInfo(root).absolutePath();

        if (setup == QLatin1String("image")) {
            makeImageEntry(root, id);
        } else if (setup == QLatin1String("badname")) {
            id = QStringLiteral("capture");
            makeImageEntry(root, id);
        } else if (setup == QLatin1String("projectlink")) {
            // The target has content, so the row differs from "emptyproject": what is refused is
            // the link, not a file without bytes.
            QVERIFY(writeFileAndFolders(outside + QStringLiteral("/real.glimmora"), "bytes"));
            QVERIFY(QFile::link(outside + QStringLiteral("/real.glimmora"),
                                dir.filePath(id + QStringLiteral(".glimmora"))));
        } else if (setup == QLatin1String("emptyproject")) {
            QVERIFY(writeFileAndFolders(dir.filePath(id + QStringLiteral(".glimmora")), QByteArray()));
        } else if (setup == QLatin1String("february")) {
            id = entryId(QStringLiteral("20260230T101112123"));
            makeImageEntry(root, id);
        } else if (setup == QLatin1String("projectdir")) {
            QVERIFY(dir.mkpath(id + QStringLiteral(".glimmora")));
        } else if (setup == QLatin1String("video")) {
            makeVideoEntry(root, id);
        } else if (setup == QLatin1String("version2")) {
            // Starts from the fixture's manifest and changes one field, so the version alone
            // decides the result. The "typeimage" branch does the same with the type.
            QJsonObject m = manifest();
            m.insert(QStringLiteral("version"), 2);
            makeVideoEntry(root, id, m);
        } else if (setup == QLatin1String("typeimage")) {
            QJsonObject m = manifest();
            m.insert(QStringLiteral("type"), QStringLiteral("image"));
            makeVideoEntry(root, id, m);
        } else if (setup == QLatin1String("basename")) {
            // The suffix is one that the listing accepts elsewhere; only the base name differs
            // from "media".
            makeVideoEntry(root, id, manifest(QStringLiteral("clip.mp4")));
        } else if (setup == QLatin1String("dirpart")) {
            makeVideoEntry(root, id, manifest(QStringLiteral("sub/media.mp4")));
            // The file the manifest names does exist and has content. The entry is refused for the
            // directory part in the name and not for a missing file.
            QVERIFY(writeFileAndFolders(video.filePath(QStringLiteral("sub/media.mp4")), "bytes"));
        } else if (setup == QLatin1String("suffix")) {
            makeVideoEntry(root, id, manifest(QStringLiteral("media.ts")));
        } else if (setup == QLatin1String("emptymedia")) {
            makeVideoEntry(root, id);
            // Overwrites the media file of an otherwise complete entry with zero bytes, so this
            // has to come after makeVideoEntry().
            QVERIFY(writeFileAndFolders(video.filePath(QStringLiteral("media.mp4")), QByteArray()));
        } else if (setup == QLatin1String("medialink")) {
            makeVideoEntry(root, id);
            // The fixture's file has to go first: QFile::link() fails when the name is already
            // taken.
            QVERIFY(QFile::remove(video.filePath(QStringLiteral("media.mp4"))));
            QVERIFY(writeFileAndFolders(outside + QStringLiteral("/real.mp4"), "bytes"));
            QVERIFY(QFile::link(outside + QStringLiteral("/real.mp4"), video.filePath(QStringLiteral("media.mp4"))));
        } else if (setup == QLatin1String("bigmanifest")) {
            // The label alone puts the manifest above 70000 bytes. Long text as such is no reason
            // to refuse an entry: videoManifestTextIsCleaned() has a label of more than 5000
            // characters that is still read, and merely cut.
            makeVideoEntry(root, id, manifest(QStringLiteral("media.mp4"), 1, QString(70000, QLatin1Char('l'))));
        } else if (setup == QLatin1String("manifestlink")) {
            makeVideoEntry(root, id);
            // Moves the valid manifest out and links back to it. Its content could still be read
            // through the link, so the row shows that the link itself rules the entry out.
            QVERIFY(QFile::rename(video.filePath(QStringLiteral("manifest.json")),
                                  outside + QStringLiteral("/manifest.json")));
            QVERIFY(QFile::link(outside + QStringLiteral("/manifest.json"),
                                video.filePath(QStringLiteral("manifest.json"))));
        } else if (setup == QLatin1String("dirlink")) {
            // A complete entry is built in another directory, and only the link carries the
            // entry's name inside the root. Each file behind the link is a regular one.
            makeVideoEntry(outside + QStringLiteral("/elsewhere"), id);
            QVERIFY(QFile::link(outside + QStringLiteral("/elsewhere/") + id + QStringLiteral(".video"),
                                video.path()));
        } else if (setup == QLatin1String("videofile")) {
            // The file holds the manifest's JSON under the name the video directory would have, so
            // the content would be right and only the kind of file is wrong.
            QVERIFY(writeFileAndFolders(video.path(), json(manifest())));
        }

        CaptureArchive store(root);
        QCOMPARE(ids(store.entries()), listed ? QStringList{id} : QStringList());
    }

    void unsafeRootListsNothing_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("root is a link") << true;
        QTest::newRow("regular file in place of the root") << false;
    }

    void unsafeRootListsNothing()
    {
        QFETCH(bool, link);
        const QString real = freshRoot();
        // Gives the real directory something to list. Were the link followed, the result would
        // hold one entry, so an empty list in the link row really comes from the refusal.
        makeImageEntry(real, entryId(Stamp));
        const QString root = QFileInfo(real).absolutePath() + QStringLiteral("/other");
        if (link)
            QVERIFY(QFile::link(real, root));
        else
            QVERIFY(writeFileAndFolders(root, "file"));
        CaptureArchive store(root);
        QVERIFY(store.entries().isEmpty());
        // The message carries the path as it was passed in, not the target of the link. An empty
        // list alone does not tell an empty archive from a refused one; the error text does.
        QCOMPARE(store.lastError(),
                 QStringLiteral("Das private Aufnahmearchiv kann nicht sicher geöffnet werden: %1").arg(root));
    }

    // The data directory reached through a linked home still works.
    void rootBelowALinkedDirectory()
    {
        // Only the parent of the fresh root is used here. The archive is created at real/archive
        // and opened as home/archive, where "home" is the link and the last part is a real
        // directory. That is the difference from unsafeRootListsNothing(), where the root itself
        // is the link.
        const QString base = QFileInfo(freshRoot()).absolutePath();
        QVERIFY(QDir().mkpath(base + QStringLiteral("/real/archive")));
        QVERIFY(QFile::link(base + QStringLiteral("/real"), base + QStringLiteral("/home")));
        const QString id = entryId(Stamp);
        makeImageEntry(base + QStringLiteral("/real/archive"), id);
        CaptureArchive store(base + QStringLiteral("/home/archive"));
        QVERIFY(store.lastError().isEmpty());
        QCOMPARE(ids(store.entries()), QStringList{id});
        // The path is given through the link, in the same spelling the store was opened with, and
        // still leads to the id.
        QCOMPARE(store.entryIdForPath(base + QStringLiteral("/home/archive/") + id + QStringLiteral(".glimmora")), id);
    }

    void libraryMetadata_data()
    {
        QTest::addColumn<QJsonObject>("metadata");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("website");
        QTest::addColumn<bool>("stepCapture");
        // A JSON number. The row "version as a string" shows that "1" in quotes does not count:
        // the valid application name beside it is ignored as well.
        const QJsonValue version(1);
        // Builds 65 different tags, t0 to t64. The expected result is no tag at all, so a list
        // that is too long is dropped as a whole and not shortened to its first tags.
        QJsonArray many;
        for (int i = 0; i < 65; ++i)
            many.append(QStringLiteral("t%1").arg(i));
        QTest::newRow("65 tags") << QJsonObject{{"version", version}, {"tags", many}} << QStringList()
                                 << QString() << QString() << false;
        // " Reise " is trimmed and then equals the second tag, so one remains. The empty string
        // and the number 5 are passed over without harming the valid tag.
        QTest::newRow("padded, repeated, empty and number")
            << QJsonObject{{"version", version},
                           {"tags", QJsonArray{QStringLiteral(" Reise "), QStringLiteral("Reise"), QString(), 5}}}
            << QStringList{QStringLiteral("Reise")} << QString() << QString() << false;
        // One tag that is too long costs the whole list: "ok" is valid but is not returned either.
        // This is stricter than the treatment of empty strings and numbers in the row above.
        QTest::newRow("tag of 129 units")
            << QJsonObject{{"version", version}, {"tags", QJsonArray{QString(129, QLatin1Char('x')), QStringLiteral("ok")}}}
            << QStringList() << QString() << QString() << false;
        // A tab inside a tag is not turned into a space, as control characters in the application
        // and website are; the tag is refused.
        QTest::newRow("tag with a tab")
            << QJsonObject{{"version", version}, {"tags", QJsonArray{QStringLiteral("a\tb")}}} << QStringList()
            << QString() << QString() << false;
        QTest::newRow("version as a string")
            << QJsonObject{{"version", QStringLiteral("1")}, {"application", QStringLiteral("Kate")}}
            << QStringList() << QString() << QString() << false;
        // Origin texts are treated more gently than tags: 600 units are cut to the first 512
        // instead of being dropped.
        QTest::newRow("long origin is cut to 512 units")
            << QJsonObject{{"version", version},
                           {"application", QString(600, QLatin1Char('a'))},
                           {"website", QString(600, QLatin1Char('w'))},
                           {"stepCapture", true}}
            << QStringList() << QString(512, QLatin1Char('a')) << QString(512, QLatin1Char('w')) << true;
        // Direction marks vanish, while control characters and the paragraph separator each become
        // a space. So "Ka", mark, "te", newline, "neu", separator gives "Kate neu " with the space
        // at its end: these texts are not trimmed after cleaning.
        QTest::newRow("control and bidi marks are cleaned")
            << QJsonObject{{"version", version},
                           {"tags", QJsonArray{QString::fromUtf16(u"\u202eReise\u2066")}},
                           {"application", QString::fromUtf16(u"Ka\u202ete\nneu\u2029")},
                           {"website", QString::fromUtf16(u"\u200fexample.org\u0007")}}
            << QStringList{QStringLiteral("Reise")} << QStringLiteral("Kate neu ")
            << QStringLiteral("example.org ") << false;
        // The padding lifts the file above 70000 bytes. Nothing is taken from it then, not even
        // the short application name.
        QTest::newRow("oversized file")
            << QJsonObject{{"version", version}, {"application", QStringLiteral("Kate")},
                           {"pad", QString(70000, QLatin1Char('p'))}}
            << QStringList() << QString() << QString() << false;
    }

    // Writes the same metadata for an image and a video and expects the same fields from both, so
    // the two kinds of entry cannot drift apart in what they accept.
    void libraryMetadata()
    {
        QFETCH(QJsonObject, metadata);
        QFETCH(QStringList, tags);
        QFETCH(QString, application);
        QFETCH(QString, website);
        QFETCH(bool, stepCapture);
        const QString root = freshRoot();
        const QString image = entryId(Stamp, 1);
        const QString video = entryId(Stamp, 2);
        makeImageEntry(root, image, false);
        makeVideoEntry(root, video);
        writeLibrary(root, image, metadata);
        writeLibrary(root, video, metadata);
        // The size of the metadata file counts towards storage in each row, also where its content
        // is ignored. In the oversized row this adds more than 70000 bytes to both entries.
        const qint64 metadataBytes = json(metadata).size();

        CaptureArchive store(root);
        const QList<CaptureArchiveEntry> entries = store.entries();
        QCOMPARE(entries.size(), 2);
        for (const CaptureArchiveEntry& entry : entries) {
            QCOMPARE(entry.tags, tags);
            QCOMPARE(entry.application, application);
            QCOMPARE(entry.website, website);
            QCOMPARE(entry.stepCapture, stepCapture);
        }
        // These texts have to match what the fixture writes: 13 bytes for the project and 11 for
        // the media. The image was made without a thumbnail, so nothing else is added to it but
        // its metadata.
        const qint64 projectBytes = QByteArray("project-bytes").size();
        const qint64 videoBytes = QByteArray("video-bytes").size() + json(manifest()).size();
        // Both ids share the same stamp, and the higher number is listed first. That puts the
        // video, number 2, at index 0 and the image at index 1.
        QCOMPARE(entries.at(0).id, video);
        QCOMPARE(entries.at(0).storageBytes, videoBytes + metadataBytes);
        QCOMPARE(entries.at(1).storageBytes, projectBytes + metadataBytes);
    }

    // The newest entry comes first, and entries of the same moment are sorted by descending
    // number. Images and videos are mixed and written from oldest to newest, so neither the kind
    // nor the order of writing can produce the expected result by chance.
    void listingOrder()
    {
        const QString root = freshRoot();
        // Has the highest number, 9, but the oldest time, and is expected last. The time therefore
        // decides before the number does.
        const QString firstJanuary = entryId(QStringLiteral("20260101T235959999"), 9);
        const QString secondJanuary = entryId(QStringLiteral("20260102T000000000"), 1);
        const QString sameMomentLow = entryId(QStringLiteral("20260103T120000000"), 1);
        const QString sameMomentHigh = entryId(QStringLiteral("20260103T120000000"), 2);
        makeImageEntry(root, firstJanuary);
        makeVideoEntry(root, secondJanuary);
        makeImageEntry(root, sameMomentLow);
        makeVideoEntry(root, sameMomentHigh);
        CaptureArchive store(root);
        QCOMPARE(ids(store.entries()),
                 (QStringList{sameMomentHigh, sameMomentLow, secondJanuary, firstJanuary}));
    }

    void imageFields_data()
    {
        QTest::addColumn<bool>("thumbnail");
        QTest::newRow("with thumbnail") << true;
        QTest::newRow("without thumbnail") << false;
    }

    void imageFields()
    {
        QFETCH(bool, thumbnail);
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        makeImageEntry(root, id, thumbnail);
        CaptureArchive store(root);
        const QList<CaptureArchiveEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        const CaptureArchiveEntry& entry = entries.first();
        // The stamp in an id is read as UTC. The label below shows the same moment in local time,
        // so the test does not depend on the time zone of the machine.
        const QDateTime created(QDate(2026, 1, 15), QTime(10, 11, 12, 123), QTimeZone::utc());
        QCOMPARE(entry.created, created);
        QCOMPARE(entry.label, QLocale().toString(created.toLocalTime(), QLocale::ShortFormat));
        QCOMPARE(entry.kind, int(CaptureArchiveEntry::Image));
        QCOMPARE(entry.path, QDir(root).filePath(id + QStringLiteral(".glimmora")));
        QCOMPARE(entry.thumbnailPath, thumbnail ? QDir(root).filePath(id + QStringLiteral(".png")) : QString());
        // The thumbnail counts towards storage: 13 bytes for the project alone, 13 + 9 = 22 with
        // the picture.
        QCOMPARE(entry.storageBytes, qint64(QByteArray("project-bytes").size()
                                            + (thumbnail ? QByteArray("png-bytes").size() : 0)));
        QVERIFY(entry.mediaPath.isEmpty());
        QVERIFY(entry.videoProjectPath.isEmpty());
    }

    void videoFields()
    {
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        // The empty label makes the store fall back to the creation time, which is what the label
        // comparison below expects.
        makeVideoEntry(root, id, manifest(QStringLiteral("media.webm"), 4321, QString()));
        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("thumbnail.png")), "thumb"));
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("media.webm.cursor.json")), "cursor"));
        QVERIFY(writeFileAndFolders(dir.filePath(asset('a')), "assetbytes"));
        // Lies in the entry's directory but has no 64 characters in its name and is not listed in
        // archiveAssets. Its bytes are missing from the expected total on purpose.
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("asset-short.media")), "not counted"));
        const QByteArray project = json({{"archiveAssets", QJsonArray{asset('a')}}});
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("project.json")), project));
        CaptureArchive store(root);
        const QList<CaptureArchiveEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        const CaptureArchiveEntry& entry = entries.first();
        QCOMPARE(entry.kind, int(CaptureArchiveEntry::Video));
        QCOMPARE(entry.label, QLocale().toString(entry.created.toLocalTime(), QLocale::ShortFormat));
        QCOMPARE(entry.path, dir.filePath(QStringLiteral("media.webm")));
        QCOMPARE(entry.mediaPath, entry.path);
        QCOMPARE(entry.durationMs, qint64(4321));
        QCOMPARE(entry.thumbnailPath, dir.filePath(QStringLiteral("thumbnail.png")));
        QCOMPARE(entry.videoProjectPath, dir.filePath(QStringLiteral("project.json")));
        // Adds up the media (11), the manifest, "thumb" (5), "cursor" (6), "assetbytes" (10) and
        // project.json. A text changed above needs its number changed here.
        const qint64 expected = QByteArray("video-bytes").size()
            + json(manifest(QStringLiteral("media.webm"), 4321, QString())).size() + 5 + 6 + 10 + project.size();
        QCOMPARE(entry.storageBytes, expected);
    }

    // What a manifest says is handed on only as the writer would have
    // stored it: labels capped and cleaned, no negative length.
    void videoManifestTextIsCleaned_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("durationMs");
        QTest::addColumn<QString>("shownLabel");
        QTest::addColumn<qint64>("shownDuration");
        QTest::newRow("plain") << QStringLiteral("Aufnahme") << qint64(1500)
                               << QStringLiteral("Aufnahme") << qint64(1500);
        // The marks go and the tab, carriage return and line feed become one space each, which
        // leaves two spaces before the x. The duration of -40 is raised to 0.
        QTest::newRow("controls and bidi marks")
            << QString::fromUtf16(u"\u202eevil\u202c\tname\r\n\u2067x") << qint64(-40)
            << QStringLiteral("evil name  x") << qint64(0);
        QTest::newRow("only marks: the time label stands in")
            << QString::fromUtf16(u"\u202e\u2066\u200f") << qint64(1) << QString() << qint64(1);
        // The emoji takes two UTF-16 units, and the limit falls between them. Keeping LabelLimit
        // units would leave half a character at the end, so both halves are dropped and the result
        // is one unit shorter than the limit.
        QString longLabel(LabelLimit - 1, QLatin1Char('a'));
        longLabel += QString::fromUtf16(u"\U0001F600") + QString(5000, QLatin1Char('b'));
        QTest::newRow("long, cut before a surrogate pair")
            << longLabel << qint64(7) << QString(LabelLimit - 1, QLatin1Char('a')) << qint64(7);
    }

    void videoManifestTextIsCleaned()
    {
        QFETCH(QString, label);
        QFETCH(qint64, durationMs);
        QFETCH(QString, shownLabel);
        QFETCH(qint64, shownDuration);
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        makeVideoEntry(root, id, manifest(QStringLiteral("media.mp4"), durationMs, label));
        CaptureArchive store(root);
        const QList<CaptureArchiveEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        const CaptureArchiveEntry& entry = entries.first();
        // An empty expectation stands for the time label. That text depends on locale and time
        // zone and so is worked out here rather than in the data rows.
        if (shownLabel.isEmpty())
            QCOMPARE(entry.label, QLocale().toString(entry.created.toLocalTime(), QLocale::ShortFormat));
        else
            QCOMPARE(entry.label, shownLabel);
        QCOMPARE(entry.durationMs, shownDuration);
    }

    void projectPathLookups()
    {
        const QString root = freshRoot();
        const QString image = entryId(Stamp, 1);
        const QString video = entryId(Stamp, 2);
        makeImageEntry(root, image);
        makeVideoEntry(root, video);
        CaptureArchive store(root);
        const QString imagePath = QDir(root).filePath(image + QStringLiteral(".glimmora"));
        QCOMPARE(store.projectPath(image), imagePath);
        // For a video the project path is its media file, the same as videoPath() gives, and not
        // its project.json.
        QCOMPARE(store.projectPath(video), store.videoPath(video));
        QVERIFY(QFile::remove(imagePath));
        // The answer for an image stays the same after its file is gone. A path returned here is
        // therefore no proof that the file exists.
        QCOMPARE(store.projectPath(image), imagePath);
        // The store knows the video; with its manifest broken it does not
        // turn into a project file of the same id.
        QVERIFY(writeFileAndFolders(QDir(root).filePath(video + QStringLiteral(".video/manifest.json")), "{}"));
        QVERIFY(writeFileAndFolders(QDir(root).filePath(video + QStringLiteral(".glimmora")), "bytes"));
        QVERIFY(store.projectPath(video).isEmpty());
        QVERIFY(store.videoPath(video).isEmpty());
        // Although an image path is given without a file on disk, the id must still have the right
        // form; any other text gives an empty path.
        QVERIFY(store.projectPath(QStringLiteral("capture")).isEmpty());
    }

    void pathToId_data()
    {
        QTest::addColumn<QString>("path"); // "@" stands for the root
        QTest::addColumn<bool>("recognised");
        QTest::newRow("project file") << "@/" + entryId(Stamp, 1) + ".glimmora" << true;
        // Leads to the same place as the row above once ".." is resolved, but is refused: the path
        // has to be given in its direct form.
        QTest::newRow("project file with ..")
            << "@/x/../" + entryId(Stamp, 1) + ".glimmora" << false;
        QTest::newRow("relative path") << entryId(Stamp, 1) + ".glimmora" << false;
        QTest::newRow("video media") << "@/" + entryId(Stamp, 2) + ".video/media.mp4" << true;
        // pathToId() writes this thumbnail to disk, so it is refused for being no media file and
        // not for being absent.
        QTest::newRow("video thumbnail") << "@/" + entryId(Stamp, 2) + ".video/thumbnail.png" << false;
        QTest::newRow("project thumbnail") << "@/" + entryId(Stamp, 1) + ".png" << false;
        QTest::newRow("project outside the root")
            << "@/../" + entryId(Stamp, 1) + ".glimmora" << false;
    }

    void pathToId()
    {
        QFETCH(QString, path);
        QFETCH(bool, recognised);
        const QString root = freshRoot();
        makeImageEntry(root, entryId(Stamp, 1));
        // Puts an entry with the same id next to the root, so the row that points outside names an
        // existing file.
        makeImageEntry(QFileInfo(root).absolutePath(), entryId(Stamp, 1));
        makeVideoEntry(root, entryId(Stamp, 2));
        QVERIFY(writeFileAndFolders(QDir(root).filePath(entryId(Stamp, 2) + QStringLiteral(".video/thumbnail.png")), "t"));
        CaptureArchive store(root);
        const QString given = QString(path).replace(QLatin1Char('@'), root);
        // The expected id follows from the directory of the given path: number 2 inside a ".video"
        // directory, number 1 elsewhere. It has no effect on rows that are not recognised, which
        // expect an empty text.
        const QString id = QFileInfo(given).absolutePath().endsWith(QLatin1String(".video"))
            ? entryId(Stamp, 2)
            : entryId(Stamp, 1);
        QCOMPARE(store.entryIdForPath(given), recognised ? id : QString());
    }

    void storedVideoProject_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<bool>("readable");
        const QJsonArray listed{asset('a')};
        // Builds one track with one clip. The track's id and the clip's gain are there to show
        // that fields other than the path come back unchanged.
        const auto tracks = [](const QString& path) {
            return QJsonArray{QJsonObject{{"id", "t"}, {"clips", QJsonArray{QJsonObject{{"path", path}, {"gain", 2}}}}}};
        };
        QTest::newRow("listed asset") << QJsonObject{{"archiveAssets", listed}, {"mediaTracks", tracks(asset('a'))}} << true;
        // The test does write asset 'a' to disk. The project is still refused because
        // archiveAssets does not name it.
        QTest::newRow("unlisted asset") << QJsonObject{{"mediaTracks", tracks(asset('a'))}} << false;
        // The opposite case: asset 'c' is listed, but storedVideoProject() writes only asset 'a'.
        // A clip needs both the listing and the file.
        QTest::newRow("listed but missing")
            << QJsonObject{{"archiveAssets", QJsonArray{asset('c')}}, {"mediaTracks", tracks(asset('c'))}} << false;
        QTest::newRow("tracks as an object") << QJsonObject{{"archiveAssets", listed}, {"mediaTracks", QJsonObject{}}}
                                             << false;
        QTest::newRow("no tracks") << QJsonObject{{"archiveAssets", listed}, {"segments", QJsonArray{1, 2}}} << true;
        // A clip without a path needs no listed asset, and its path stays empty instead of turning
        // into the directory's path.
        QTest::newRow("empty clip path") << QJsonObject{{"mediaTracks", tracks(QString())}} << true;
    }

    void storedVideoProject()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(bool, readable);
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        makeVideoEntry(root, id);
        const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
        QVERIFY(writeFileAndFolders(dir.filePath(asset('a')), "clip"));
        QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("project.json")), json(stored)));
        CaptureArchive store(root);
        // Starts with old text, so the check for an empty error proves that a successful read
        // clears it and does not merely leave it alone.
        QString error = QStringLiteral("stale");
        const QJsonObject project = store.videoProject(id, &error);
        if (!readable) {
            QVERIFY(project.isEmpty());
            QCOMPARE(error, QStringLiteral("Die Videobearbeitung konnte nicht sicher gelesen werden."));
            return;
        }
        QVERIFY(error.isEmpty());
        // Derives the expected project from the stored one: archiveAssets is removed and a clip's
        // asset name becomes an absolute path. All other fields have to come back as they were
        // stored.
        QJsonObject expected = stored;
        expected.remove(QStringLiteral("archiveAssets"));
        if (expected.contains(QStringLiteral("mediaTracks"))) {
            QJsonArray tracks = expected.value(QStringLiteral("mediaTracks")).toArray();
            QJsonObject track = tracks.at(0).toObject();
            QJsonArray clips = track.value(QStringLiteral("clips")).toArray();
            QJsonObject clip = clips.at(0).toObject();
            if (!clip.value(QStringLiteral("path")).toString().isEmpty())
                clip.insert(QStringLiteral("path"), dir.absoluteFilePath(asset('a')));
            // The JSON getters return copies, so the changed clip has to be put back level by
            // level: into the clips, the track, the tracks and then the project. Leaving out a
            // step would lose the change.
            clips.replace(0, clip);
            track.insert(QStringLiteral("clips"), clips);
            tracks.replace(0, track);
            expected.insert(QStringLiteral("mediaTracks"), tracks);
        }
        QCOMPARE(project, expected);
    }

    // A video that was never edited has no project.json and gets the same empty object and message
    // as one that cannot be read. A caller cannot tell the two apart from this result.
    void videoWithoutProject()
    {
        const QString root = freshRoot();
        const QString id = entryId(Stamp);
        makeVideoEntry(root, id);
        CaptureArchive store(root);
        QString error;
        QVERIFY(store.videoProject(id, &error).isEmpty());
        QCOMPARE(error, QStringLiteral("Die Videobearbeitung konnte nicht sicher gelesen werden."));
    }
};

GLIMMORA_TEST_MAIN(TestArchiveListing)
#include "tst_archivelisting.moc"
