#pragma once

// Internals of the background panel shared with its tests: the presets file
// and the reading of an own background image.

#include "document/documentstate.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace glimmora {

// Limits of the presets file.
inline constexpr int kMaxBackgroundPresets = 32;
inline constexpr int kMaxPresetNameLength = 80;
inline constexpr qint64 kMaxPresetFileBytes = 128LL * 1024 * 1024;

// Reads and checks the whole presets file: version 1, at most 32 presets,
// each with a unique, non-blank name of at most 80 characters and a style
// object (whose contents are judged only when a preset is loaded). A missing
// file is an empty list. On false `*presets` is empty and the file must not
// be rewritten.
bool readPresetFile(const QString& path, QJsonArray* presets);

// Replaces the file atomically with {"version": 1, "presets": presets},
// written compact with mode 0600; false, with the old file in place, when
// it would exceed 128 MiB or cannot be written.
bool writePresetFile(const QString& path, const QJsonArray& presets);

// The "style" object of a preset: every member of the style, the colours as
// #aarrggbb, the automatic ratio as 0 and 0, and the image as Base64 PNG
// when the style has one. Nothing when the image cannot be encoded.
std::optional<QJsonObject> presetStyleObject(const BackgroundStyle& style);

// A style read back from a "style" object, or nothing when the object is
// not acceptable (a wrong type, a number out of range or not whole, an
// unknown kind, an image that is not Base64 PNG within the limits, or a
// style that fails validateBackground).
std::optional<BackgroundStyle> parsePresetStyle(const QJsonObject& style);

// Creates `directory` and any missing parents, each new one with mode 0700;
// existing directories are left as they are.
bool makePrivateDirectory(const QString& directory);

// Reads an own background image: only a regular file (never waiting on a
// FIFO or device in its place), orientation applied, its announced size
// checked in 64 bits against 64,000,000 pixels before it is decoded. On
// failure `*error` holds the message for the user.
QImage readBackgroundImage(const QString& path, QString* error);

} // namespace glimmora
