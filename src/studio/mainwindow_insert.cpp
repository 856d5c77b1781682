// Images placed into the current edit as objects: from the clipboard at
// once, or from a file read on the thread pool. The object is fitted into the
// visible area, centred in it, selected, and is one undo step.

#include "document/imagelimits.h"
#include "canvas/editorview.h"
#include "studio/documentfiles_p.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/presentationgeometry.h"
#include "video/editor/videoeditor.h"
#include "video/videooverlays.h"
#include "video/videotimeline.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/windowmode.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>
#include <QSettings>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The stored opacity of inserted images; anything but a finite number from
// 0 to 1 counts as fully opaque.
double insertedImageOpacity()
{
    bool number = false;
    const double value = QSettings().value(imageToolSettingsKey(keys::toolProperty::opacity)).toDouble(&number);
    return number && std::isfinite(value) && value >= 0.0 && value <= 1.0 ? value : 1.0;
}

// What a video project may hold as compact JSON.
constexpr qsizetype maxVideoProjectBytes = 4194304;

// The document that receives an inserted object: the video editor's overlay
// canvas in video mode, else the image.
const Document& receivingDocument(bool videoMode, const VideoEditor* videoEditor, const Document& image)
{
    if (videoMode && videoEditor)
        return videoEditor->canvasDocument();
    return image;
}

// Why the video project cannot take the overlay the editor will make of the
// object, or nothing when it can: the overlay list must keep its rules, and
// the project with it must stay within what can be stored.
QString videoProjectRefusal(const VideoEditor& video, const Annotation& annotation)
{
    QList<VideoOverlay> overlays = video.timeline().overlays;
    overlays.append(video.newOverlay(annotation));
    QString error;
    if (!validateVideoOverlays(overlays, video.timeline().durationMs(), &error))
        return error.isEmpty() ? VideoTimeline::tr("Die Einblendungen sind ungültig.") : error;
    QJsonObject project = video.timeline().toJson();
    project.insert(u"overlays"_s, videoOverlaysToJson(overlays));
    if (QJsonDocument(project).toJson(QJsonDocument::Compact).size() > maxVideoProjectBytes)
        return VideoTimeline::tr("Die eingefügten Bilder überschreiten das Speicherbudget des Videoprojekts (4 MiB). "
                                 "Bitte kleinere Bilder verwenden.");
    return {};
}

QRectF videoInsertionArea(const VideoEditor& video)
{
    // The part of the recording the preview shows now, in the recording's
    // pixels, which are the overlay canvas's coordinates.
    const QSize display = video.mediaInfo().displaySize;
    if (display.width() < 0 || display.height() < 0)
        return {};
    const qint64 t = video.compositionTime();
    const VideoPreviewResult geometry = presentationGeometry(display, video.timeline().presentation, t,
                                                             video.timeline().cursorTrack,
                                                             video.timeline().originalScreenTime(t));
    bool invertible = false;
    const QTransform inverse = geometry.transform.inverted(&invertible);
    if (!invertible || geometry.canvasSize.isEmpty())
        return {};
    const QRectF shown = inverse.mapRect(QRectF(QPointF(0, 0), QSizeF(geometry.canvasSize)));
    const QRectF area = shown.intersected(geometry.videoRect);
    return area.isEmpty() ? shown : area;
}

} // namespace

void MainWindow::chooseInsertImage()
{
    if (!m_insertImageFileAction->isEnabled())
        return;
    QSettings settings;
    const QString path = QFileDialog::getOpenFileName(this, tr("Bild einfügen"),
                                                      settings.value(keys::insertImageDirectory.name).toString(),
                                                      tr("Bilder (*.png *.jpg *.jpeg);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    settings.setValue(keys::insertImageDirectory.name, QFileInfo(path).absolutePath());

    // What receives the object; a result for anything else is dropped.
    const bool videoMode = m_mode->videoMode();
    const QString documentId = receivingDocument(m_mode->videoMode(), m_videoEditor, *m_document).state().id;
    if (videoMode && m_videoEditor && m_videoEditor->playback().player())
        m_videoEditor->playback().player()->pause();
    setBusy(true);
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, videoMode, documentId] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        setBusy(false);
        if (m_mode->videoMode() != videoMode
            || receivingDocument(m_mode->videoMode(), m_videoEditor, *m_document).state().id != documentId)
            return;
        if (image.isNull()) {
            statusBar()->showMessage(tr("Bild nicht lesbar oder zu groß. Die aktuelle Bearbeitung bleibt erhalten."),
                                     6000);
            return;
        }
        insertImage(image);
    });
    watcher->setFuture(QtConcurrent::run([path] { return readRasterImage(path); }));
}

void MainWindow::insertImage(const QImage& source)
{
    if (m_busy || m_mode->archiveMode() || source.isNull())
        return;
    VideoEditor* video = m_mode->videoMode() ? m_videoEditor : nullptr;
    if (m_mode->videoMode()) {
        // The editor guards its own edits the same way.
        if (!video || video->loading() || video->exportDialogOpen() || video->exportRunning() || !video->videoOpen())
            return;
    } else if (m_document->state().baseImage.isNull()) {
        return;
    }
    if (!withinImageLimits(source.size())) {
        statusBar()->showMessage(tr("Bild nicht lesbar oder zu groß. Die aktuelle Bearbeitung bleibt erhalten."), 6000);
        return;
    }
    if (!settlePendingEdits())
        return;
    if (video) {
        video->playback().player()->pause();
        video->finishPresentationGesture();
    }

    QImage image = source;
    image.setDevicePixelRatio(1.0);
    const DocumentState& state = m_document->state();
    const QRectF visible = video                ? videoInsertionArea(*video)
        : state.crop.isValid() ? QRectF(state.crop)
                               : QRectF(state.baseImage.rect());
    const QRectF bounds = insertionBounds(image.size(), visible);
    if (bounds.isEmpty())
        return;

    Annotation annotation;
    annotation.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    annotation.kind = AnnotationKind::Image;
    annotation.canvasOverlay = true;
    annotation.bounds = bounds;
    annotation.opacity = insertedImageOpacity();
    annotation.image = image;

    if (video) {
        if (const QString refusal = videoProjectRefusal(*video, annotation); !refusal.isEmpty()) {
            statusBar()->showMessage(refusal, 6000);
            return;
        }
    }
    Document& target = video ? video->canvasDocument() : *m_document;
    if (!target.addAnnotation(annotation))
        return;

    setBackgroundEditing(false);
    if (video) {
        video->setAnnotationTool(EditorView::Tool::select);
        video->canvasView()->selectNewAnnotation(annotation.id);
    } else {
        m_editorView->setTool(EditorView::Tool::select);
        m_editorView->selectNewAnnotation(annotation.id);
    }
    refreshProperties();
    statusBar()->showMessage(tr("Bild als bearbeitbares Objekt eingefügt."));
}

} // namespace glimmora
