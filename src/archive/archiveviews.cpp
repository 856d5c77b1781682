/*
 * Serves views of the archive: they share one listing, bundle their refreshes and delete entries
 * through the same prompt. A change signal leads through scheduleRefresh, which drops the shared
 * listing and queues one refresh, and a refresh may then take the listing through listing(). The
 * shared listing is process-wide state without a lock, so these functions belong on the GUI
 * thread.
 */
#include "archive/archiveviews_p.h"

#include "app/settings.h"
#include "app/settingskeys.h"

#include <QCoreApplication>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace glimmora::archive_views {

namespace {

// The view's class name is the translation context, so each view finds these texts among its own
// translations.
QString translated(const QWidget* view, const char* text)
{
    return QCoreApplication::translate(view->metaObject()->className(), text);
}

} // namespace

namespace {

struct SharedListing {
    // A QPointer turns null when the archive is destroyed, so a new archive at the same address is
    // not taken for the one that was listed.
    QPointer<const CaptureArchive> archive;
    QList<CaptureArchiveEntry> entries;
    bool clearPending = false;
};

SharedListing* sharedListing()
{
    static SharedListing* const shared = new SharedListing; // GUI thread only; lives until the process ends
    return shared;
}

} // namespace

void forgetListing()
{
    sharedListing()->archive = nullptr;
    sharedListing()->entries.clear();
}

QList<CaptureArchiveEntry> listing(const CaptureArchive& archive, bool shareWithinPass)
{
    SharedListing* const shared = sharedListing();
    if (shareWithinPass && shared->archive == &archive)
        return shared->entries;
    shared->archive = &archive;
    shared->entries = archive.entries();
    if (!shared->clearPending) {
        // A zero timer started now fires in a later pass, after the refreshes
        // that are due in this one.
        shared->clearPending = true;
        QTimer::singleShot(0, [shared] {
            forgetListing();
            shared->clearPending = false;
        });
    }
    return shared->entries;
}

void scheduleRefresh(QObject* view, bool* pending, const std::function<void()>& refresh)
{
    // Dropped even when a refresh is already due, so that the refresh cannot show entries listed
    // before this latest change.
    forgetListing();
    if (*pending)
        return;
    *pending = true;
    // With `view` as the context, the timer does not fire once the view is gone. Setting
    // `*pending` to false before then cancels the refresh.
    QTimer::singleShot(0, view, [pending, refresh] {
        if (*pending)
            refresh();
        *pending = false;
    });
}

QStringList itemIds(const QList<QListWidgetItem*>& items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const QListWidgetItem* item : items)
        ids.append(item->data(Qt::UserRole).toString());
    return ids;
}

QString kindWord(int kind, const QWidget* view)
{
    return kind == CaptureArchiveEntry::Video ? translated(view, "Video") : translated(view, "Bild");
}

bool isModifiedDoubleClick(const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
}

bool removeEntries(CaptureArchive& archive, const QStringList& ids, QWidget* view, QString* errors)
{
    errors->clear();
    if (archive.isBusy() || ids.isEmpty())
        return false;
    if (readSetting(keys::confirmArchiveDelete)) {
        const auto answer = QMessageBox::question(
            view, translated(view, "Archivdateien löschen"),
            translated(view, "%1 ausgewählte Archivdateien endgültig löschen?").arg(ids.size()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    QStringList failures;
    // A refused id does not stop the rest. The result is true even when each id was refused, so
    // callers must look at `*errors`.
    for (const QString& id : ids) {
        QString error;
        if (!archive.removeEntry(id, &error))
            failures.append(error);
    }
    *errors = failures.join(QLatin1Char('\n'));
    return true;
}

} // namespace glimmora::archive_views
