// The live preview of a numeric slider drag and the input lock. A drag
// previews every value without touching the document and ends in one
// commit; whatever ends a preview early (the owner's finishPreview, a
// document change, the lock) leaves a still-held slider ignored until it is
// released, and every deferred commit carries the generation it was made in.

#include "canvas/backgroundpanel.h"

#include "app/slider.h"
#include "app/transienterrorlabel.h"
#include "document/document.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

namespace glimmora {

bool BackgroundPanel::finishPreview()
{
    if (m_inputLocked)
        return false;
    if (!m_pendingStyle)
        return true;
    const BackgroundStyle style = *std::exchange(m_pendingStyle, std::nullopt);
    if (m_dragSlider && m_dragSlider->isSliderDown())
        m_ignoredSlider = m_dragSlider;
    m_dragSlider = nullptr;
    ++m_previewGeneration;
    m_finishScheduled = false;
    const bool committed = m_document.setBackground(style);
    if (!committed)
        setError(tr("Diese Hintergrundgröße ist für die Aufnahme zu groß. Bitte kleinere Werte wählen."));
    refresh();
    Q_EMIT previewFinished();
    return committed;
}

void BackgroundPanel::cancelPreview()
{
    if (!m_pendingStyle)
        return;
    m_pendingStyle.reset();
    m_ignoredSlider = m_dragSlider && m_dragSlider->isSliderDown() ? m_dragSlider : nullptr;
    ++m_previewGeneration;
    m_dragSlider = nullptr;
    m_finishScheduled = false;
    Q_EMIT previewFinished();
}

void BackgroundPanel::finishPreviewLater()
{
    m_finishScheduled = true;
    const quint64 generation = m_previewGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (m_documentGuard && m_pendingStyle && m_previewGeneration == generation)
            finishPreview();
    });
}

void BackgroundPanel::setInputLocked(bool locked)
{
    if (locked == m_inputLocked)
        return;
    m_inputLocked = locked;
    if (locked) {
        if (m_pendingStyle)
            cancelPreview();
        for (const NumericControl& control : std::as_const(m_numericControls))
            leaveSliderHeld(control.slider);
        ++m_previewGeneration;
        m_finishScheduled = false;
        m_dragSlider = nullptr;
        m_ignoredSlider = nullptr;
    }
    refresh();
}

void BackgroundPanel::leaveSliderHeld(QSlider* slider)
{
    const QSignalBlocker blocker(slider);
    const bool held = slider->isSliderDown();
    slider->setSliderDown(false);
    // The slider also remembers that its handle was pressed and would go on
    // following the pointer; a release it handles with its signals blocked
    // ends that without any release reaching the panel.
    if (held) {
        const QPointF centre = QRectF(slider->rect()).center();
        QMouseEvent release(QEvent::MouseButtonRelease, centre, slider->mapToGlobal(centre), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &release);
    }
    if (QWidget::mouseGrabber() == slider)
        slider->releaseMouse();
}

void BackgroundPanel::sliderPressed(const NumericControl& control)
{
    if (m_inputLocked)
        return;
    finishPreview();
    m_ignoredSlider = nullptr;
    if (!isEnabled() || m_document.state().baseImage.isNull())
        return;
    m_finishScheduled = false;
    ++m_previewGeneration;
    m_dragSlider = control.slider;
    m_pendingStyle = m_document.state().background;
    setError(QString());
}

void BackgroundPanel::sliderMoved(const NumericControl& control, int value)
{
    QSlider* slider = control.slider;
    const BackgroundStyle& committed = m_document.state().background;
    const auto snapSlider = [slider](int to) {
        const QSignalBlocker blocker(slider);
        slider->setValue(to);
    };

    if (m_inputLocked || !isEnabled() || !slider->isEnabled()) {
        const BackgroundStyle& shown = m_pendingStyle && slider == m_dragSlider ? *m_pendingStyle : committed;
        const QSignalBlocker spinBlocker(control.spinBox);
        snapSlider(shown.*control.member);
        control.spinBox->setValue(shown.*control.member);
        return;
    }
    if (slider == m_ignoredSlider || (slider->isSliderDown() && slider != m_dragSlider)) {
        snapSlider(committed.*control.member);
        return;
    }
    if (slider->isSliderDown() && m_pendingStyle) {
        (*m_pendingStyle).*control.member = value;
        const QSignalBlocker spinBlocker(control.spinBox);
        control.spinBox->setValue(value);
        Q_EMIT previewRequested(*m_pendingStyle);
        return;
    }
    // Keyboard and page steps and clicks on the groove commit at once.
    int BackgroundStyle::*member = control.member;
    change([member, value](BackgroundStyle& style) { style.*member = value; });
}

void BackgroundPanel::sliderReleased(const NumericControl& control)
{
    QSlider* slider = control.slider;
    if (slider == m_ignoredSlider) {
        m_ignoredSlider = nullptr;
        return;
    }
    if (slider != m_dragSlider)
        return;
    if (isEnabled() && slider->isEnabled()) {
        if (!m_finishScheduled)
            finishPreview();
    } else if (m_pendingStyle) {
        finishPreviewLater();
    }
}

} // namespace glimmora
