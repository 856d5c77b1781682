#pragma once

// What the archive workspace and the archive strip share.

#include "archive/capturearchive.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QEvent;
class QListWidgetItem;
class QObject;
class QWidget;

namespace glimmora::archive_views {

// The archive's listing for a view's refresh. One finished write announces
// itself through several signals, and the workspace and the strip both
// follow them; with `shareWithinPass` a listing already taken of the same
// archive in this pass of the event loop is reused, so they cost one
// listing. Without it the archive is read anew (and kept for the pass).
QList<CaptureArchiveEntry> listing(const CaptureArchive& archive, bool shareWithinPass = false);
// Drops the shared listing; every view calls it when the archive signals a
// change.
void forgetListing();

// What a view does when the archive signals a change: drops the shared
// listing and runs `refresh` in a later pass of the event loop, once for all
// the signals of this one (`*pending` tells that it is due).
void scheduleRefresh(QObject* view, bool* pending, const std::function<void()>& refresh);

// The Qt::UserRole ids of `items`, in their order.
QStringList itemIds(const QList<QListWidgetItem*>& items);

// "Video" for a video entry, else "Bild", in the context of `view`'s class.
QString kindWord(int kind, const QWidget* view);

// A double click with Shift or Control held: swallowed by both views, so it
// neither opens an entry nor changes the selection.
bool isModifiedDoubleClick(const QEvent* event);

// Deletes `ids` unless the archive is writing, after asking on `view` when
// "preferences/confirmArchiveDelete" is set. False when nothing was tried;
// otherwise `*errors` holds the messages of the refused ids, one a line.
bool removeEntries(CaptureArchive& archive, const QStringList& ids, QWidget* view, QString* errors);

} // namespace glimmora::archive_views
