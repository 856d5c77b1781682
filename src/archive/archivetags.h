#pragma once

#include <QStringList>

class QWidget;

namespace glimmora {

class CaptureArchive;

// Lets the user edit the tags of the archive entries `entryIds` in a modal
// dialog: every tag of the archive with a check box (a dash where only some
// of the entries carry it) and a field for new ones. Tags the user does not
// touch stay as each entry has them. False at once, without a dialog, when
// there are no ids or the archive is writing; otherwise true when any
// entry's tags were written, however the dialog was closed.
bool editArchiveTags(CaptureArchive& archive, const QStringList& entryIds, QWidget* parent);

} // namespace glimmora
