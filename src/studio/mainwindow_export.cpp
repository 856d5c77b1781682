// "Bild speichern …": the finished image as a PNG or JPEG file, written on
// the thread pool; in video mode the edited video's export instead. The
// export leaves the document, its dirty state, its project file and the
// recent files alone.

#include "canvas/editorview.h"
#include "studio/documentfiles_p.h"
#include "studio/mainwindow.h"
#include "studio/mainwindow_p.h"
#include "video/editor/videoeditor.h"
#include "app/settingskeys.h"
#include "document/document.h"
#include "studio/documentsession.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace glimmora {

using namespace Qt::Literals::StringLiterals;

void MainWindow::chooseExport()
{
    if (m_busy)
        return;
    // In video mode the same command exports the edited video.
    if (videoMode() && m_videoEditor) {
        m_videoEditor->chooseExport(true);
        return;
    }
    if (!activeCanvas()->commitPendingText() || m_document->state().baseImage.isNull())
        return;

    QSettings settings;
    const QString jpegFilter = tr("JPEG (*.jpg *.jpeg)");
    const QString pngFilter = tr("PNG (*.png)");
    QString filter = settings.value(keys::exportFormat.name).toString() == "PNG"_L1 ? pngFilter : jpegFilter;
    const QString start = saveDialogStart(*m_session, m_dataDirectory, m_archive,
                                          settings.value(keys::exportDirectory.name).toString(),
                                          QStandardPaths::PicturesLocation,
                                          filter == pngFilter ? u".png"_s : u".jpg"_s);
    const QString chosen =
        QFileDialog::getSaveFileName(this, tr("Bild speichern"), start, jpegFilter + u";;"_s + pngFilter, &filter);
    if (chosen.isEmpty())
        return;

    // The choice made in the dialog is kept even when the replace question
    // below is declined.
    const bool jpegFilterChosen = filter.startsWith("JPEG"_L1);
    settings.setValue(keys::exportFormat.name, jpegFilterChosen ? u"JPEG"_s : u"PNG"_s);
    const QString folder = QFileInfo(chosen).absolutePath();
    if (!isProgramFolder(folder, m_dataDirectory, m_archive))
        settings.setValue(keys::exportDirectory.name, folder);

    // A suffix the dialog offers, typed in any case, chooses the format; any
    // other name gets the chosen filter's suffix.
    const QString lower = chosen.toLower();
    const bool typedPng = lower.endsWith(".png"_L1);
    const bool typedJpeg = lower.endsWith(".jpg"_L1) || lower.endsWith(".jpeg"_L1);
    const bool jpeg = typedJpeg || (!typedPng && jpegFilterChosen);
    const QString format = jpeg ? u"JPEG"_s : u"PNG"_s;
    const QString path = typedPng || typedJpeg
        ? chosen
        : saveSuffix(this, chosen, jpeg ? QStringList{u".jpg"_s, u".jpeg"_s} : QStringList{u".png"_s});
    if (path.isEmpty())
        return;

    setBusy(true);
    auto* watcher = new QFutureWatcher<WriteResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        const WriteResult result = watcher->result();
        watcher->deleteLater();
        setBusy(false);
        statusBar()->showMessage(result.ok ? tr("Bild gespeichert: %1").arg(QDir::toNativeSeparators(path))
                                           : result.error);
    });
    watcher->setFuture(QtConcurrent::run(writeRasterFile, path, m_document->state(), format.toLatin1()));
}

} // namespace glimmora
