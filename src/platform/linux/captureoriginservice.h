#pragma once

#include "platform/linux/kwinintegration.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>

#include <atomic>
#include <memory>

namespace glimmora {

// Tells which application a capture came from and, for a web browser, which
// web site it showed: the display name from the window's desktop entry, and
// the host of the page that the browser's accessibility tree reports. The
// web site is read on the thread pool over a private connection to the
// accessibility bus; every failure ends in an empty text, never a message.
class CaptureOriginService : public QObject
{
    Q_OBJECT

public:
    explicit CaptureOriginService(QObject* parent = nullptr);
    ~CaptureOriginService() override;

    // The window a captured region belongs to: the topmost window whose
    // frame meets the region, provided it holds the whole region. An empty
    // candidate otherwise.
    static WindowCandidate windowForRegion(const QList<WindowCandidate>& windows, const QRectF& region);

    // Answers through `resolved`, always later and never inside the call.
    // Cancels the lookup that ran before.
    void probe(const QString& id, const WindowCandidate& window, bool detectApplication, bool detectWebsite);
    // No `resolved` of an earlier probe arrives any more.
    void cancel();

Q_SIGNALS:
    void resolved(const QString& id, const QString& application, const QString& website);

private:
    QString m_busAddress; // empty: each lookup asks the session bus for it
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
};

} // namespace glimmora
