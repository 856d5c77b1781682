#pragma once

// Pieces of the audio row that its tests check on their own.

#include "video/videoproject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace glimmora::detail {

// The number of waveform buckets for a source of `durationMs`: one per 20 ms,
// at least 1 and at most 16384.
qsizetype waveformBucketCount(qint64 durationMs);

// The overall time limit of one analysis of `durationMs`.
int waveformAnalysisLimitMs(qint64 durationMs);

// The FFmpeg arguments that analyse stream `stream` of `canonicalPath`.
QStringList waveformAnalysisArguments(const QString& canonicalPath, int stream, qint64 durationMs);

// The level at which drawn clip `index` of `clips` (sorted by start) shows
// its waveform over the offsets `from` .. `to` into it: its gain, with the
// short ramps of the audio mix at its ends unless a neighbour continues it
// without a seam.
double waveformClipEnvelope(const QList<MediaClip>& clips, qsizetype index, double from, double to);

} // namespace glimmora::detail
