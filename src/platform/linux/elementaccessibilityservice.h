#pragma once

#include "capture/capturetypes.h"
#include "platform/linux/kwinintegration.h"
#include "platform/linux/linuxcapturecomponents.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace glimmora {

// Reads the controls of another application's window, and for a browser its
// web page and content area, from the window's AT-SPI accessibility tree, on
// Qt's global thread pool over a private accessibility-bus connection. Only
// the newest job delivers: a new probe, `cancel` and the destructor stop the
// running one at its next call and drop its answer.
//
// `resolved` gives the regions in global logical coordinates, in the order
// the tree gave them: controls (kind 0), then a browser's page (1) and
// content area (2).
class ElementAccessibilityService : public AccessibilityRegionReader
{
    Q_OBJECT

public:
    explicit ElementAccessibilityService(QObject* parent = nullptr);
    ~ElementAccessibilityService() override;

    // Answers later with `resolved(id, window.id, regions)`; an unusable
    // window, a missing bus or any irregular answer gives an empty list.
    void probe(const QString& id, const glimmora::WindowCandidate& window) override;
    // Browser snapshots are not read by this build: the answer, on the next
    // turn of the event loop, confirms no browser area.
    void probeBrowserSnapshot(const QString& id, const QList<glimmora::WindowCandidate>& windows) override;
    void cancel() override;

private:
    QString m_presetAddress; // never set: every job looks the address up
    std::shared_ptr<std::atomic_bool> m_cancelFlag;
    quint64 m_generation = 0;
};

} // namespace glimmora
