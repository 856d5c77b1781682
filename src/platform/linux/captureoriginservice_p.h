#pragma once

// The pieces of CaptureOriginService that tests reach directly.

#include "platform/linux/kwinintegration.h"

#include <QRectF>
#include <QString>

#include <atomic>
#include <memory>

namespace glimmora::detail {

// The display name of an application identifier (a desktop file name or a
// resource class) from its desktop entry in the current locale; the raw
// identifier when there is no usable entry.
QString applicationDisplayName(const QString& identifier);

// Whether accessible extents (relative to their window) describe the window
// rectangle `window`, directly or scaled by `scale`.
bool extentsMatch(const QRectF& extents, const QRectF& window, double scale);

// The lower-case host of the web page shown in `window`, read from the
// accessibility bus at `address` (asked of the session bus when empty);
// empty when it cannot be told. Blocks for at most about two seconds.
QString readWebsite(const QString& address, const WindowCandidate& window, std::shared_ptr<std::atomic_bool> cancel);

// Each call of a lookup may take 250 ms and all of it 1800 ms; tests that
// check what is read, not how soon, give a loaded machine more.
void setWebsiteLookupBoundsForTesting(int callMs, int totalMs);

} // namespace glimmora::detail
