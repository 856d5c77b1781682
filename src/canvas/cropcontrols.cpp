/*
 * Shows the crop controls while the view is cropping and turns input into calls on the EditorView.
 * The view alone holds the selection and its ratio: an edit goes to the view, the view's change
 * signals run refresh, and refresh copies the result back with the controls' own signals blocked,
 * so no loop arises. A private flow layout wraps the controls in narrow windows. All controls are
 * kept at one common height, measured again through a queued call whenever fonts, style or layout
 * change.
 */
#include "canvas/cropcontrols.h"

#include "document/document.h"
#include "canvas/editorview.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace glimmora {

namespace {

// Lays its items out left to right and starts a new row when the next item
// would cross the right edge; its preferred size is a single row.
class CropFlowLayout : public QLayout {
public:
    explicit CropFlowLayout(QWidget* parent) : QLayout(parent) {}
    // A layout owns its items, though not the widgets they stand for, which belong to their
    // parents.
    ~CropFlowLayout() override
    {
        qDeleteAll(m_items);
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    Qt::Orientations expandingDirections() const override { return {}; }

    // The widest and the tallest item plus margins: the layout can shrink until each row holds a
    // single item, and the extra height is then reported by heightForWidth.
    QSize minimumSize() const override
    {
        QSize largest;
        for (const QLayoutItem* item : m_items)
            largest = largest.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return {m.left() + m.right() + largest.width(), m.top() + m.bottom() + largest.height()};
    }

    // The base class stores the rectangle, which geometry() returns later.
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

    // Null outside the range is part of the contract: Qt walks a layout by counting up until it
    // gets null.
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
    }

    // The caller becomes the owner of the returned item.
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }

    int count() const override { return int(m_items.size()); }
    bool hasHeightForWidth() const override { return true; }
    // Runs the same pass as setGeometry without moving anything, so the height announced and the
    // height used cannot differ.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }

    // The gap is added after every item, the last included. With margins of 8, a gap of 8 and
    // items 100 and 50 wide, the hint is 16 + 108 + 58 = 182, one gap more than the row fills.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int gap = spacing();
        int width = m.left() + m.right();
        int height = 0;
        for (const QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            width += hint.width() + gap;
            height = std::max(height, hint.height());
        }
        return {width, m.top() + m.bottom() + height};
    }

private:
    // Walks the items once and returns the height used, margins included. For a width of 200,
    // margins and gap of 8 and two items of 100 by 30, the first lies at x 8; the second would end
    // at 216, beyond 192, so it moves to y 46, and the height is 46 + 30 + 8 = 84.
    int arrange(const QRect& rect, bool place) const
    {
        const QMargins m = contentsMargins();
        const int gap = spacing();
        // QRect::right() is the last column inside, one less than left plus width; the 1 turns it
        // into the edge itself.
        const int rightEdge = rect.right() + 1 - m.right();
        int x = rect.left() + m.left();
        int y = rect.top() + m.top();
        int rowHeight = 0;
        for (QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            // A row height of 0 means the row is still empty. An item wider than the whole layout
            // is then placed anyway instead of leaving a blank row above it.
            if (rowHeight > 0 && x + hint.width() > rightEdge) {
                y += rowHeight + gap;
                x = rect.left() + m.left();
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + gap;
            rowHeight = std::max(rowHeight, hint.height());
        }
        // Measured from the top of the rectangle, so the result does not depend on where the
        // layout lies.
        return y + rowHeight + m.bottom() - rect.top();
    }

    QList<QLayoutItem*> m_items;
};

// Ratios are quotients of doubles, and one that was inverted by a swap may miss its list entry by
// a rounding error. The entries themselves lie much further apart than this.
constexpr double ratioTolerance = 0.00001;

} // namespace

// Adding the control to the layout moves it into the new container, whatever parent it was created
// with. The caller places the container, not the control.
QWidget* labelledControl(const QString& text, QWidget* control, QWidget* parent)
{
    auto* container = new QWidget(parent);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* label = new QLabel(text, container);
    label->setBuddy(control);
    layout->addWidget(label);
    layout->addWidget(control);
    return container;
}

CropControls::CropControls(EditorView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("cropControls"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_aspectCombo = new QComboBox(this);
    m_aspectCombo->setObjectName(QStringLiteral("cropAspectRatio"));
    m_aspectCombo->setAccessibleName(tr("Seitenverhältnis"));
    // The data is the ratio of width to height. 0 means no fixed ratio, -1 is replaced by the
    // picture's own ratio in ratioForIndex, and -2 marks a ratio that is not in the list.
    m_aspectCombo->addItem(tr("Frei"), 0.0);
    m_aspectCombo->addItem(tr("Original"), -1.0);
    m_aspectCombo->addItem(QStringLiteral("1:1"), 1.0);
    m_aspectCombo->addItem(QStringLiteral("4:3"), 4.0 / 3.0);
    m_aspectCombo->addItem(QStringLiteral("3:2"), 1.5);
    m_aspectCombo->addItem(QStringLiteral("16:9"), 16.0 / 9.0);
    m_aspectCombo->addItem(QStringLiteral("9:16"), 0.5625);
    // Must stay the last entry, since refresh falls back to the last index when no other ratio
    // matches.
    m_aspectCombo->addItem(tr("Eigenes Format"), -2.0);

    const auto makeSpin = [this](const char* name, const QString& accessible) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(QString::fromLatin1(name));
        spin->setAccessibleName(accessible);
        // A provisional range; refresh lowers the maximum to the size of the picture.
        spin->setRange(1, 32768);
        spin->setSuffix(QStringLiteral(" px"));
        // Reports a value only when the input is finished. Otherwise typing 1200 would resize the
        // selection to 1, 12 and 120 on the way.
        spin->setKeyboardTracking(false);
        spin->setFixedWidth(104);
        return spin;
    };
    m_widthSpin = makeSpin("cropWidth", tr("Breite des Zuschnitts"));
    m_heightSpin = makeSpin("cropHeight", tr("Höhe des Zuschnitts"));

    m_swapButton = new QToolButton(this);
    m_swapButton->setObjectName(QStringLiteral("cropSwapDimensions"));
    m_swapButton->setText(QStringLiteral("↔"));
    m_swapButton->setAccessibleName(tr("Breite und Höhe tauschen"));
    m_swapButton->setToolTip(tr("Breite und Höhe tauschen"));
    m_swapButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* resetButton = new QPushButton(tr("Original zurücksetzen"), this);
    resetButton->setObjectName(QStringLiteral("cropResetButton"));
    resetButton->setToolTip(tr("Den Auswahlrahmen wieder auf das vollständige Originalbild setzen."));
    auto* cancelButton = new QPushButton(tr("Abbrechen"), this);
    cancelButton->setObjectName(QStringLiteral("cropCancelButton"));
    cancelButton->setToolTip(tr("Zuschnitt verwerfen (Esc)"));
    auto* applyButton = new QPushButton(tr("Zuschneiden"), this);
    applyButton->setObjectName(QStringLiteral("cropApplyButton"));
    applyButton->setToolTip(tr("Zuschnitt übernehmen (Enter)"));
    applyButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1685f8; color: white; border: 1px solid #1685f8; "
        "border-radius: 6px; padding: 6px 12px; }"
        "QPushButton:hover { background: #0872db; }"
        "QPushButton:disabled { background: palette(button); color: #7a7f88; }"));

    auto* flow = new CropFlowLayout(this);
    flow->setContentsMargins(8, 8, 8, 8);
    flow->setSpacing(8);
    flow->addWidget(labelledControl(tr("Format"), m_aspectCombo, this));
    flow->addWidget(labelledControl(tr("Breite"), m_widthSpin, this));
    flow->addWidget(labelledControl(tr("Höhe"), m_heightSpin, this));
    flow->addWidget(m_swapButton);
    flow->addWidget(resetButton);
    flow->addWidget(cancelButton);
    flow->addWidget(applyButton);

    // The controls that share one height. The labels around them are left out.
    m_controls = {m_aspectCombo, m_widthSpin, m_heightSpin, m_swapButton, resetButton, cancelButton, applyButton};
    // Font and style changes can reach a single control without reaching this widget, so each one
    // is watched.
    for (QWidget* control : std::as_const(m_controls))
        control->installEventFilter(this);
    syncControlHeights();

    connect(m_aspectCombo, &QComboBox::currentIndexChanged, this, &CropControls::ratioChosen);
    // The other side is taken from the view and not from its spin box, because the view's
    // selection is the one that counts.
    connect(m_widthSpin, &QSpinBox::valueChanged, this, [this](int value) {
        m_view.setCropSize(QSize(value, m_view.cropRect().height()));
    });
    connect(m_heightSpin, &QSpinBox::valueChanged, this, [this](int value) {
        m_view.setCropSize(QSize(m_view.cropRect().width(), value));
    });
    connect(m_swapButton, &QToolButton::clicked, this, &CropControls::swapDimensions);
    connect(resetButton, &QPushButton::clicked, this, &CropControls::resetSelection);
    connect(cancelButton, &QPushButton::clicked, this, &CropControls::cancelCrop);
    connect(applyButton, &QPushButton::clicked, this, &CropControls::applyCrop);

    const auto addShortcut = [this](int key, void (CropControls::*action)()) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The keys act only while the focus is on this widget or something inside it, so they do
        // not take Enter and Esc from the rest of the window.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    // Return and the Enter key of the number pad are different keys to Qt and each need a
    // shortcut.
    addShortcut(Qt::Key_Return, &CropControls::enterPressed);
    addShortcut(Qt::Key_Enter, &CropControls::enterPressed);
    addShortcut(Qt::Key_Escape, &CropControls::escapePressed);

    connect(&m_view, &EditorView::cropSelectionChanged, this, &CropControls::refresh);
    connect(&m_view, &EditorView::cropModeChanged, this, &CropControls::refresh);
    // Needed to follow the view being enabled or disabled, which eventFilter picks up.
    m_view.installEventFilter(this);
    // The view may already be cropping when the controls are created.
    refresh();
}

CropControls::~CropControls() = default;

// The tool alone is not enough: without a valid rectangle there is nothing to show or apply.
bool CropControls::cropping() const
{
    return m_view.tool() == EditorView::Tool::crop && m_view.cropRect().isValid();
}

// Resolves "Original" against the current picture: 1920 by 1080 gives about 1.778. Without a
// picture the -1 is passed on, so callers must expect negative results.
double CropControls::ratioForIndex(int index) const
{
    const double ratio = m_aspectCombo->itemData(index).toDouble();
    if (ratio == -1.0) {
        const QImage& image = m_view.document().state().baseImage;
        if (!image.isNull() && image.height() > 0)
            return double(image.width()) / double(image.height());
    }
    return ratio;
}

void CropControls::refresh()
{
    setVisible(cropping());
    setEnabled(m_view.isEnabled());
    if (!cropping())
        return;
    // Setting a maximum can clamp the value and so emit a change as well, hence the blocking
    // before the ranges are touched.
    const QSignalBlocker comboBlock(m_aspectCombo);
    const QSignalBlocker widthBlock(m_widthSpin);
    const QSignalBlocker heightBlock(m_heightSpin);
    const QImage& image = m_view.document().state().baseImage;
    // The maxima come before the values, or a selection larger than the previous picture would be
    // cut to the old limit. A missing picture has width 0, and the 1 keeps the range valid.
    m_widthSpin->setMaximum(std::max(1, image.width()));
    m_heightSpin->setMaximum(std::max(1, image.height()));
    m_widthSpin->setValue(m_view.cropRect().width());
    m_heightSpin->setValue(m_view.cropRect().height());
    const double ratio = m_view.cropAspectRatio();
    // An entry that already fits is kept. On a picture of 1600 by 900 "Original" and "16:9" mean
    // the same ratio, and a fresh search would move the user's "16:9" to "Original".
    if (std::abs(ratioForIndex(m_aspectCombo->currentIndex()) - ratio) > ratioTolerance) {
        // Starts at the custom entry, which stays chosen when none of the others matches, for
        // instance after 4:3 was swapped to 0.75.
        int match = m_aspectCombo->count() - 1;
        for (int i = 0; i <= m_aspectCombo->count() - 2; ++i) {
            if (std::abs(ratioForIndex(i) - ratio) <= ratioTolerance) {
                match = i;
                break;
            }
        }
        m_aspectCombo->setCurrentIndex(match);
    }
}

void CropControls::ratioChosen(int index)
{
    const double ratio = ratioForIndex(index);
    // Negative results are no ratio to set: the custom entry, or "Original" without a picture.
    // refresh then puts the list back to what the view really uses.
    if (ratio >= 0.0)
        m_view.setCropAspectRatio(ratio);
    else
        refresh();
}

void CropControls::swapDimensions()
{
    // A fixed ratio is turned over together with the sides, so 16:9 becomes 9:16. A free selection
    // has the ratio 0, which has no inverse and is left alone.
    if (m_view.cropAspectRatio() > 0.0)
        m_view.setCropAspectRatio(1.0 / m_view.cropAspectRatio());
    m_view.setCropSize(QSize(m_view.cropRect().height(), m_view.cropRect().width()));
}

void CropControls::resetSelection()
{
    if (!cropping())
        return;
    m_view.resetCropSelection();
    // The button took the focus when clicked; giving it back lets the keyboard act on the view
    // again.
    m_view.setFocus(Qt::OtherFocusReason);
}

// Leaving the crop tool is what discards the selection's controls: the mode change signal brings
// refresh, which hides them.
void CropControls::cancelCrop()
{
    if (cropping())
        m_view.setTool(EditorView::Tool::select);
    m_view.setFocus(Qt::OtherFocusReason);
}

void CropControls::applyCrop()
{
    if (!isEnabled())
        return;
    if (cropping()) {
        // The spin boxes hold back typed text until the input is finished, and Enter reaches the
        // shortcut before them. Interpreting the text now sends a pending number to the view
        // before the crop is applied.
        m_widthSpin->interpretText();
        m_heightSpin->interpretText();
        m_view.applyCrop();
    }
    m_view.setFocus(Qt::OtherFocusReason);
}

// With the ratio list open, Enter belongs to the list and must not crop the picture.
void CropControls::enterPressed()
{
    QAbstractItemView* popup = m_aspectCombo->view();
    if (popup && popup->isVisible()) {
        const QModelIndex highlighted = popup->currentIndex();
        // Setting the index runs ratioChosen, just as a click on the row would.
        if (highlighted.isValid())
            m_aspectCombo->setCurrentIndex(highlighted.row());
        m_aspectCombo->hidePopup();
        return;
    }
    applyCrop();
}

// The first Esc closes an open ratio list, and only the next one ends the cropping.
void CropControls::escapePressed()
{
    QAbstractItemView* popup = m_aspectCombo->view();
    if (popup && popup->isVisible()) {
        m_aspectCombo->hidePopup();
        return;
    }
    if (cropping())
        m_view.setTool(EditorView::Tool::select);
    m_view.setFocus(Qt::OtherFocusReason);
}

// Gives every control the height of the tallest one and makes the swap button square.
void CropControls::syncControlHeights()
{
    // A call arriving from within this one would measure heights that are only partly set.
    if (m_syncingHeights)
        return;
    m_syncingHeights = true;
    int height = 0;
    for (QWidget* control : std::as_const(m_controls)) {
        // Size hints depend on the style and font, which are fully applied only once a widget is
        // polished.
        control->ensurePolished();
        height = std::max({height, control->sizeHint().height(), control->minimumSizeHint().height()});
    }
    bool changed = false;
    if (height > 0) {
        for (QWidget* control : std::as_const(m_controls)) {
            // Writing only real differences is what ends the cycle: a new fixed height causes a
            // layout request, which queues another pass, and that pass then finds nothing to
            // change.
            if (control->minimumHeight() != height || control->maximumHeight() != height) {
                control->setFixedHeight(height);
                changed = true;
            }
        }
        if (m_swapButton->minimumWidth() != height || m_swapButton->maximumWidth() != height) {
            m_swapButton->setFixedWidth(height);
            changed = true;
        }
    }
    if (changed) {
        if (layout())
            layout()->invalidate();
        updateGeometry();
    }
    m_syncingHeights = false;
}

// Gathers a burst of events, such as a style change reaching all the controls, into one pass after
// they have been handled.
void CropControls::queueControlSizing()
{
    if (m_sizingQueued)
        return;
    m_sizingQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, so that events caused by the pass itself can queue the next
        // one.
        m_sizingQueued = false;
        syncControlHeights();
    });
}

// Only takes note of the events that can change a size hint; each still goes on to QWidget.
bool CropControls::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ApplicationFontChange:
    case QEvent::PolishRequest:
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        queueControlSizing();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Observes only: it returns false throughout, so the view and the controls still receive their
// events.
bool CropControls::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_view) {
        if (event->type() == QEvent::EnabledChange)
            setEnabled(m_view.isEnabled());
        return false;
    }
    switch (event->type()) {
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PolishRequest:
        if (m_controls.contains(qobject_cast<QWidget*>(watched)))
            queueControlSizing();
        break;
    default:
        break;
    }
    return false;
}

} // namespace glimmora

#include "moc_cropcontrols.cpp"
