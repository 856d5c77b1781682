// Images placed into the current edit as objects: from the clipboard at
// once, or from a file read on the thread pool. The object is fitted into the
// visible area, centred in it, selected, and is one undo step.

#include "document/imagelimits.h"
#include "editor/canvas/editorview.h"
#include "editor/documentfiles_p.h"
#include "editor/mainwindow.h"
#include "editor/mainwindow_p.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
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
    const double value = QSettings().value(u"preferences/tools/image/opacity"_s).toDouble(&number);
    return number && std::isfinite(value) && value >= 0.0 && value <= 1.0 ? value : 1.0;
}

} // namespace

void MainWindow::chooseInsertImage()
{
    if (!d->insertImageFileAction->isEnabled())
        return;
    QSettings settings;
    const QString path = QFileDialog::getOpenFileName(this, tr("Bild einfügen"),
                                                      settings.value(u"preferences/insertImageDirectory"_s).toString(),
                                                      tr("Bilder (*.png *.jpg *.jpeg);;Alle Dateien (*)"));
    if (path.isEmpty())
        return;
    settings.setValue(u"preferences/insertImageDirectory"_s, QFileInfo(path).absolutePath());

    // What receives the object; a result for anything else is dropped.
    const bool videoMode = d->videoMode;
    const QString documentId = d->document.state().id;
    setBusy(true);
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, videoMode, documentId] {
        const QImage image = watcher->result();
        watcher->deleteLater();
        setBusy(false);
        if (d->videoMode != videoMode || d->document.state().id != documentId)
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
    // In video mode the object belongs on the video editor's overlay canvas,
    // which the window does not have; nothing is inserted then.
    if (d->busy || d->archiveMode || source.isNull() || d->videoMode || d->document.state().baseImage.isNull())
        return;
    if (!withinImageLimits(source.size())) {
        statusBar()->showMessage(tr("Bild nicht lesbar oder zu groß. Die aktuelle Bearbeitung bleibt erhalten."), 6000);
        return;
    }
    if (!d->editorView->commitPendingText())
        return;

    QImage image = source;
    image.setDevicePixelRatio(1.0);
    const DocumentState& state = d->document.state();
    const QRectF visible = state.crop.isValid() ? QRectF(state.crop) : QRectF(state.baseImage.rect());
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
    if (!d->document.addAnnotation(annotation))
        return;

    d->editorView->setTool(EditorView::Tool::select);
    d->editorView->selectNewAnnotation(annotation.id);
    statusBar()->showMessage(tr("Bild als bearbeitbares Objekt eingefügt."));
}

} // namespace glimmora
