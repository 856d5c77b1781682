#pragma once

// Small pieces the share tests have in common: an image document to share,
// the check that uploaded bytes are exactly its rendered picture, and the
// lookup of a dialog's widgets by object name.

#include "document/render.h"
#include "video/exportfixtures.h"
#include "share/sharecontent.h"

#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

namespace glimmora::test {

// A small document with one arrow; `shift` moves the arrow, which is an edit.
inline ShareContent shareImage(QColor colour = QColor(250, 250, 245), int shift = 0)
{
    ShareContent content;
    content.document.id = QStringLiteral("doc");
    content.document.baseImage = QImage(480, 270, QImage::Format_ARGB32);
    content.document.baseImage.fill(colour);
    Annotation arrow;
    arrow.id = QStringLiteral("arrow");
    arrow.kind = AnnotationKind::Arrow;
    arrow.points = {QPointF(40 + shift, 40), QPointF(300, 200)};
    arrow.bounds = QRectF(40 + shift, 40, 260 - shift, 160);
    arrow.strokeWidth = 8;
    content.document.annotations = {arrow};
    return content;
}

// True when `png` decodes to exactly the rendered document of `content`.
inline bool isRenderedPng(const QByteArray& png, const ShareContent& content)
{
    QImage image;
    QString error;
    return image.loadFromData(png, "PNG")
        && image.convertToFormat(QImage::Format_ARGB32)
               == renderDocument(content.document, &error).convertToFormat(QImage::Format_ARGB32);
}

// A real recording (320x240 with sound, made by FFmpeg) and the video
// shares of it.
struct ShareRecording
{
    QTemporaryDir directory;
    QString path;
    VideoMediaInfo info;

    bool make(int seconds)
    {
        path = directory.filePath(QStringLiteral("recording.mp4"));
        QString error;
        return directory.isValid() && makeRecording(path, seconds) && probe(path, &info, &error);
    }

    ShareContent content(QList<VideoSegment> segments, const QString& source = {}) const
    {
        ShareContent share;
        share.videoPath = source.isEmpty() ? path : source;
        share.mediaInfo = info;
        share.segments = std::move(segments);
        return share;
    }
};

template <typename T = QWidget>
T* childOf(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

} // namespace glimmora::test
