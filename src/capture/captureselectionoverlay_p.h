#pragma once

// Test hooks of the selection overlay: the run state that neither its owner
// nor its surfaces read, and the few values tests plant to reach a state no
// owner could bring about in time. Not shipped.

#include "capture/captureselectionoverlay.h"

namespace glimmora {

struct CaptureSelectionOverlayTest
{
    using Overlay = CaptureSelectionOverlay;
    using Surfaces = QList<QPointer<CaptureSelectionSurface>>;

    static const QList<CaptureWindowCandidate>& windows(const Overlay& overlay) { return overlay.m_windows; }
    static const QHash<QString, QList<CaptureRegionCandidate>>& windowRegions(const Overlay& overlay)
    {
        return overlay.m_windowRegions;
    }
    static qint64 regionIndex(const Overlay& overlay) { return overlay.m_regionIndex; }
    static int activeHandle(const Overlay& overlay) { return overlay.m_activeHandle; }
    static bool previewIsFullWindow(const Overlay& overlay) { return overlay.m_previewIsFullWindow; }
    static QString scrollTargetWindowId(const Overlay& overlay) { return overlay.m_scrollTargetWindowId; }
    static QRectF scrollArea(const Overlay& overlay) { return overlay.m_scrollArea; }
    // Surfaces closed by the run, waiting for their deletion.
    static const Surfaces& retiredSurfaces(const Overlay& overlay) { return overlay.m_retiredSurfaces; }
    // Surfaces made ahead for the next run.
    static const Surfaces& spareSurfaces(const Overlay& overlay) { return overlay.m_spareSurfaces; }

    // The frozen desktop itself, for a test that changes a pixel under a
    // running selection.
    static QImage& frozenImage(Overlay& overlay) { return overlay.m_frozenImage; }
    // Puts `regions` in as the window's detected frames past the checks of
    // setWindowRegions: a marker that shows whether the owner replaced them.
    static void plantWindowRegions(Overlay& overlay, const QString& windowId,
                                   const QList<CaptureRegionCandidate>& regions)
    {
        overlay.m_windowRegions.insert(windowId, regions);
    }
    // As if another window's preview had come in meanwhile.
    static void setPreviewWindowId(Overlay& overlay, const QString& windowId)
    {
        overlay.m_previewWindowId = windowId;
    }
};

} // namespace glimmora
