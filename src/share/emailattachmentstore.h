#pragma once

#include <QDateTime>
#include <QString>

namespace glimmora {

// Keeps a private copy of a file handed to a mail program, so that it
// outlives the share dialog: cache location "/email-attachments/ID/NAME"
// (directories 0700, files 0600) beside an "attachment.json" record by
// which a later call recognises its own, unchanged copies. Copies stay at
// least seven days and are removed only while a later file is retained.
// Returns the copy's path, or an empty string with a message in `error`.
// Runs on a worker thread.
QString retainEmailAttachment(const QString& source, const QString& fileName, QString* error,
                              const QString& root = {},
                              const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace glimmora
