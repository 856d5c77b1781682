#pragma once

// Builds archive directories by hand, the way an earlier run (or somebody
// else) could have left them, so the readers and removal can be tested
// against exactly the bytes on disk.

#include "archive/archivefiles.h"
#include "document/documentstate.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

namespace glimmora::test {

// A valid entry id at `stamp` ("yyyyMMddTHHmmsszzz") with a UUID made from `n`.
inline QString entryId(const QString& stamp, int n = 1)
{
    return stamp + QStringLiteral("-%1-0000-4000-8000-000000000000")
                       .arg(QString::number(n, 16).rightJustified(8, QLatin1Char('0')));
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

inline QJsonObject manifest(const QString& media = QStringLiteral("media.mp4"), qint64 durationMs = 1500,
                            const QString& label = QStringLiteral("Aufnahme"))
{
    return {{QStringLiteral("version"), 1},
            {QStringLiteral("type"), QStringLiteral("video")},
            {QStringLiteral("mediaFile"), media},
            {QStringLiteral("durationMs"), durationMs},
            {QStringLiteral("label"), label}};
}

// An image entry as the writer leaves it; the project bytes are not parsed
// by the listing, so any non-empty content will do.
inline void makeImageEntry(const QString& root, const QString& id, bool thumbnail = true)
{
    QVERIFY(writeFileAndFolders(QDir(root).filePath(id + QStringLiteral(".glimmora")), "project-bytes"));
    if (thumbnail)
        QVERIFY(writeFileAndFolders(QDir(root).filePath(id + QStringLiteral(".png")), "png-bytes"));
}

inline void makeVideoEntry(const QString& root, const QString& id,
                           const QJsonObject& manifestObject = manifest())
{
    const QDir dir(QDir(root).filePath(id + QStringLiteral(".video")));
    QVERIFY(QDir().mkpath(dir.path()));
    QVERIFY(writeFileAndFolders(dir.filePath(QStringLiteral("manifest.json")), json(manifestObject)));
    const QString media = manifestObject.value(QStringLiteral("mediaFile")).toString();
    if (!media.isEmpty() && !media.contains(QLatin1Char('/')))
        QVERIFY(writeFileAndFolders(dir.filePath(media), "video-bytes"));
}

inline void writeLibrary(const QString& root, const QString& id, const QJsonObject& metadata)
{
    QVERIFY(writeFileAndFolders(QDir(root).filePath(id + QStringLiteral(".library.json")), json(metadata)));
}

// A small document whose rendering is a plain picture of `size`.
inline DocumentState document(QSize size = QSize(40, 30), QColor color = Qt::darkCyan)
{
    DocumentState state;
    state.id = QStringLiteral("doc");
    state.baseImage = QImage(size, QImage::Format_ARGB32);
    state.baseImage.fill(color);
    QPainter painter(&state.baseImage);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), Qt::yellow);
    return state;
}

inline QFileDevice::Permissions mode(const QString& path)
{
    // Only the owner/group/other bits; Qt also reports "user" bits.
    return QFileInfo(path).permissions()
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
           | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
           | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Fresh archive roots and source files below one throw-away directory.
class ArchiveScratch {
public:
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    int next() { return ++m_counter; }

    // An empty archive root of its own, canonical as the store opens it.
    QString freshRoot()
    {
        const QString root = m_dir.filePath(QString::number(next()) + QStringLiteral("/archive"));
        QDir().mkpath(root);
        return archive::canonicalArchiveRoot(root);
    }

    // A source file outside every archive root.
    QString source(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("src%1/").arg(next()) + name);
        writeFileAndFolders(path, bytes);
        return path;
    }

private:
    QTemporaryDir m_dir;
    int m_counter = 0;
};

} // namespace glimmora::test
