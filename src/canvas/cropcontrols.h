#pragma once

#include <QList>
#include <QWidget>

class QComboBox;
class QSpinBox;
class QToolButton;

namespace glimmora {

class EditorView;

// The crop tool bar: aspect ratio, width and height of the selection, swap,
// reset, cancel and apply. It is shown only while its view is in crop mode
// and works on the view's crop operations alone.
class CropControls : public QWidget {
    Q_OBJECT

public:
    CropControls(EditorView& view, QWidget* parent = nullptr);
    ~CropControls() override;

    // Re-reads the view: visibility, enabled state, sizes and ratio.
    void refresh();
    // The apply action: takes over half-typed numbers, then crops.
    void applyCrop();
    // The ratio of a combo entry; the "Original" entry becomes the image's
    // own ratio when there is an image (else it stays -1).
    double ratioForIndex(int index) const;
    // Gives all controls the height of the tallest one (the swap button a
    // square of that size).
    void syncControlHeights();
    // Runs syncControlHeights once on the event loop.
    void queueControlSizing();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool cropping() const;
    void ratioChosen(int index);
    void swapDimensions();
    void resetSelection();
    void cancelCrop();
    void enterPressed();
    void escapePressed();

    EditorView& m_view;
    QComboBox* m_aspectCombo = nullptr;
    QSpinBox* m_widthSpin = nullptr;
    QSpinBox* m_heightSpin = nullptr;
    QToolButton* m_swapButton = nullptr;
    QList<QWidget*> m_controls;
    bool m_sizingQueued = false;
    bool m_syncingHeights = false;
};

// A container holding a label (buddy of `control`) followed by `control`.
QWidget* labelledControl(const QString& text, QWidget* control, QWidget* parent);

} // namespace glimmora
