#pragma once

// Drags a horizontal slider's handle with real mouse events, as a user does:
// press on the handle, move to the pixel that shows a value, release. The
// slider must be shown and wide enough that every value has its own pixel
// (one pixel per step of the range).

#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

namespace glimmora::test {

class SliderDrag
{
public:
    explicit SliderDrag(QSlider* slider)
        : m_slider(slider)
    {
    }

    // Presses the middle of the handle where it stands now.
    void press()
    {
        m_grip = handle().center() - handle().topLeft();
        QTest::mousePress(m_slider, Qt::LeftButton, Qt::NoModifier, handle().center());
    }

    // Moves the held pointer to where the slider shows `value`; false when
    // no pixel of the slider shows exactly that value.
    bool moveTo(int value)
    {
        const QStyleOptionSlider option = styleOption();
        const QRect groove =
            m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, m_slider);
        const int span = groove.width() - handle().width();
        for (int offset = 0; offset <= span; ++offset) {
            if (QStyle::sliderValueFromPosition(m_slider->minimum(), m_slider->maximum(), offset, span) != value)
                continue;
            // The style may round a pixel differently; the neighbours are
            // tried in turn until the handle shows the value.
            const int y = handle().center().y();
            for (const int nudge : {0, 1, -1, 2, -2}) {
                QTest::mouseMove(m_slider, QPoint(groove.x() + offset + nudge + m_grip.x(), y));
                if (m_slider->sliderPosition() == value)
                    return true;
            }
            return false;
        }
        return false;
    }

    void release() { QTest::mouseRelease(m_slider, Qt::LeftButton, Qt::NoModifier, handle().center()); }

private:
    QStyleOptionSlider styleOption() const
    {
        QStyleOptionSlider option;
        option.initFrom(m_slider);
        option.orientation = m_slider->orientation();
        option.minimum = m_slider->minimum();
        option.maximum = m_slider->maximum();
        option.sliderPosition = m_slider->sliderPosition();
        option.sliderValue = m_slider->value();
        option.singleStep = m_slider->singleStep();
        option.pageStep = m_slider->pageStep();
        option.upsideDown = m_slider->invertedAppearance();
        option.subControls = QStyle::SC_All;
        return option;
    }

    QRect handle() const
    {
        const QStyleOptionSlider option = styleOption();
        return m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider);
    }

    QSlider* m_slider;
    QPoint m_grip;
};

} // namespace glimmora::test
