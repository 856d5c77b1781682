#pragma once

#include <QString>
#include <QStringList>

namespace glimmora::framesnare {

// Capture mode: asks KWin to write one workspace or window image into the
// memory file on standard input and answers with one JSON object on
// standard output. `refusal` is an error name to answer with at once (the
// caller check), empty to go ahead. Returns the exit code.
int runCapture(const QStringList& arguments, const QString& refusal, int overallTimeoutMs);

} // namespace glimmora::framesnare
