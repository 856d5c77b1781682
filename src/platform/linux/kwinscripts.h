#pragma once

#include "platform/linux/kwinintegration.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

// The scripts KWinIntegration runs inside KWin, and the checks every answer
// passes before it is believed. The scripts run with KWin's rights, so all
// text that enters one goes in as a JSON string literal, and everything that
// comes back is bounded.
namespace glimmora::kwinscript {

// Every window title the surface placer acts on holds this, after the
// window's own name and before the placement.
inline constexpr char surfaceMarker[] = "glimmora-surface/1 ";

// Longest payload read at all, in UTF-16 code units.
inline constexpr qsizetype maxPayloadLength = 1048576;

// `text` as a JavaScript string literal with its double quotes: quotes,
// backslashes, control characters and the line and paragraph separators
// U+2028/U+2029 escaped, everything else unchanged.
QString literal(const QString& text);

// True with `out` set when `value` is [x, y, width, height]: four finite
// numbers within +-1,000,000 and a size in (0, 32768].
bool rect(const QJsonValue& value, QRectF& out);

// The opening every script shares: the few places where KWin 6 and KWin 5
// differ (windowsInStackingOrder, allOutputs, scaleOf, activeWindow, ...),
// each answered the KWin 6 way where KWin offers it. allOutputs() keeps its
// first answer in listedOutputs; a script that lives on resets it to null.
QString apiPrelude();

struct ScriptParameters
{
    KWinIntegration::JobMode mode = KWinIntegration::Catalog;
    QString argument;       // mode 2: normalised window id; mode 4: window title
    QRect rect;             // mode 5: the frame of the window to exclude
    qint64 processId = 0;
    QString busName;        // our unique name, where the script delivers
    QString objectPath;
    QString token;
    QJsonArray ownEditors;  // modes 0 and 2: see ownEditorEntries()
};

// The complete script text of one job.
QString buildScript(const ScriptParameters& parameters);

struct PlacerParameters
{
    qint64 processId = 0;
    QString busName;        // our unique name, where the placer reports
    QString objectPath;
    QString token;
    QString kwinOwner;      // the KWin it runs in, which it asks to unload it
    QString pluginName;
    int livenessMs = 15000; // how often it asks whether we are still there
};

// The surface placer: stays loaded, places the windows of our process whose
// title holds surfaceMarker followed by {"id","rect","full","focus"}, and
// reports {"kind":"placed"}, {"kind":"areas"} and {"kind":"alive"} through
// deliver(token, payload), unloading itself when that is not answered "ok".
QString surfacePlacerScript(const PlacerParameters& parameters);

// The program's own editor windows that a script may tell apart: visible,
// not minimised main windows named "GlimmoraEditor" with a created native
// window and a usable title, as {"title", "width", "height"}; at most 8.
QJsonArray ownEditorEntries();

// Parses a delivered payload. When `error` is empty and the payload is
// unreadable or reports an error, `error` becomes the generic failure.
QJsonObject readPayload(const QString& payload, QString& error);

struct CatalogResult
{
    QList<WindowCandidate> windows;
    QRect workspace;
    QPointF cursor;
    QString error;
};
CatalogResult readCatalog(const QJsonObject& object, const QString& error);

struct RaiseResult
{
    QRectF frame;
    QString error;
};
RaiseResult readRaise(const QJsonObject& object, const QString& target, const QString& error);

struct LayoutResult
{
    QString fingerprint;    // SHA-256 of the sorted outputs, 64 hex digits
    QJsonArray outputs;     // {"name", "rect", "scale"} sorted by name
    QString error;
};
LayoutResult readLayout(const QJsonObject& object, const QString& error);

// These return the error; empty means success.
QString readActivation(const QJsonObject& object, const QString& error);
QString readPin(const QJsonObject& object, const QString& title, const QString& error);

bool readExclusion(const QJsonObject& object, const QString& error);

} // namespace glimmora::kwinscript
