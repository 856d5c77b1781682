#pragma once

// The components of the capture flows that later parts of the program
// provide, seen only through what the capture service asks of them. Until
// one is given, the flows skip what it would add.

#include "capture/capturetypes.h"
#include "capture/scrollcomponents.h"
#include "platform/linux/kwinintegration.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRectF>
#include <QString>

namespace glimmora {

// What a browser snapshot found in one window.
struct BrowserRegionSnapshot
{
    WindowCandidate window; // as it was handed to the snapshot
    QList<CaptureRegionCandidate> regions;
};
using BrowserRegionSnapshots = QList<BrowserRegionSnapshot>;

// Reads accessible elements and browser content areas on the thread pool.
// A new job, and `cancel`, drop the answer of the job before.
class AccessibilityRegionReader : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~AccessibilityRegionReader() override;

    virtual void probe(const QString& id, const glimmora::WindowCandidate& window) = 0;
    virtual void probeBrowserSnapshot(const QString& id, const QList<glimmora::WindowCandidate>& windows) = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void resolved(const QString& id, const QString& windowId, const QList<glimmora::CaptureRegionCandidate>& regions);
    void browserSnapshotResolved(const QString& id, const glimmora::BrowserRegionSnapshots& snapshots);
};

} // namespace glimmora

Q_DECLARE_METATYPE(glimmora::BrowserRegionSnapshots)
