#pragma once

#include "capture/anchoredscrollcomposer.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace glimmora {

// Turns the frame stream of a capture that the user scrolls by hand into one
// reliable composition: frames that show the confirmed position again are
// ignored, frames that verify are joined, a frame that waits for a new side
// region to be confirmed is held, and frames that do not fit are refused
// without losing what was confirmed. A sparse checkpoint composition (frames
// at least a quarter of the area apart) keeps long captures within the frame
// and memory caps of AnchoredScrollComposer.
//
// A plain value: its owner appends on a copy in a background job.
class ManualScrollComposer
{
public:
    enum Kind : int { Joined = 0, Unchanged = 1, Pending = 2, Rejected = 3, Exhausted = 4 };

    struct Update {
        int kind = Rejected;
        int error = ScrollStitcher::None;
        QString message;
        int addedRows = 0;
    };

    static constexpr int PreviewWidth = 240;
    static constexpr int PreviewHeight = 720;

    // The start state with the first frame; false (and still inactive) when
    // the frame cannot begin a composition.
    bool start(const QImage& frame, int topInset, int bottomInset, bool allowRaster);

    // The anchor strip of a frame in ARGB32, the part that is compared to
    // recognise a position.
    QImage strip(const QImage& frame) const;

    Update append(const QImage& frame);

    const AnchoredScrollComposer& composer() const { return m_composer; }
    const AnchoredScrollComposer& confirmed() const { return m_confirmed; }
    const AnchoredScrollComposer& checkpoint() const { return m_checkpoint; }
    const QImage& preview() const { return m_preview; }
    QSize previewSourceSize() const { return m_previewSourceSize; }
    QSize areaSize() const { return m_areaSize; }
    int topInset() const { return m_topInset; }
    int bottomInset() const { return m_bottomInset; }
    int height() const { return m_height; }
    int confirmedHeight() const { return m_confirmedHeight; }
    int checkpointHeight() const { return m_checkpointHeight; }
    bool isActive() const { return m_active; }
    bool isFailing() const { return m_failing; }
    bool isPending() const { return m_pending; }
    bool allowRaster() const { return m_allowRaster; }
    int lastError() const { return m_lastError; }
    const QString& lastMessage() const { return m_lastMessage; }

private:
    Update refuse(int error, const QString& message, bool exhausted);
    void setPreview(const QImage& image);
    AnchoredScrollComposer fresh() const;

    AnchoredScrollComposer m_composer;
    AnchoredScrollComposer m_confirmed;
    AnchoredScrollComposer m_checkpoint;
    QImage m_lastStrip;
    QImage m_confirmedStrip;
    QImage m_lastFrame;
    QImage m_confirmedFrame;
    QImage m_preview;
    QSize m_previewSourceSize;
    QSize m_areaSize;
    int m_topInset = 0;
    int m_bottomInset = 0;
    int m_height = 0;
    int m_confirmedHeight = 0;
    int m_checkpointHeight = 0;
    bool m_active = false;
    bool m_failing = false;
    bool m_pending = false;
    bool m_allowRaster = false;
    int m_lastError = ScrollStitcher::None;
    QString m_lastMessage;
};

} // namespace glimmora
