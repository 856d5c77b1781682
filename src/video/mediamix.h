#pragma once

#include "video/videoproject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace glimmora {

// Collects the FFmpeg inputs and filter chains of one media mix. Files are
// only ever named as input arguments; the graph refers to them by index.
class MixGraph {
public:
    QStringList arguments;     // global options first, then one block per input file
    QStringList filters;       // chains in the order they were added
    int labelCounter = 0;      // shared by picture and sound chains
    QHash<QString, int> inputs; // file path to input index
    QStringList mixInputs;     // bracketed labels of the sound chains to mix

    // "index:v|a:stream" for a stream of `path`, adding the file as an input
    // the first time; empty (and nothing changed) when it is no regular file.
    QString input(const QString& path, MediaTrackKind kind, int stream);

    // Adds the mix of every enabled sound track, ending in "[audio]" of
    // exactly `durationMs`; false when a clip's file is missing.
    bool sound(const QString& source, const QList<MediaTrack>& tracks, qint64 durationMs);

    // The next pad name ("mix1", "mix2", ...).
    QString nextLabel();
};

// The FFmpeg arguments (without the program) that flatten `tracks` into one
// Matroska file: picture, the webcam picture when the recording has one, and
// float sound when `withAudio`. Empty when a file is missing.
QStringList buildPictureMix(const QString& source, const QList<MediaTrack>& tracks,
                            const VideoMediaInfo& media, qint64 durationMs, const QString& output,
                            bool withAudio);

// The canonical form of a track list: two lists with equal forms mix alike.
QList<MediaTrack> mediaMixContent(QList<MediaTrack> tracks);

} // namespace glimmora
