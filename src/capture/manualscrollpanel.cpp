/*
 * Puts the controls of a manual scroll capture on screen: a panel with two buttons and a status
 * line, a shade around the region on each screen it touches, and a preview column where there is
 * room. Positions are computed first by plain geometry functions, then the widgets go to presenter
 * callbacks that return an error text or an empty string. Any failure takes everything down before
 * it is reported. The active flag decides whether clicks, Escape and preview updates still count.
 */
#include "capture/manualscrollpanel.h"

#include "capture/manualscrollpanel_p.h"
#include "capture/capturelog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace glimmora {

// A shade over one screen with the region left clear, or the preview column.
class ScrollDecoration : public QWidget
{
public:
    // In the widget's own coordinates, not those of the desktop; only the shade uses it.
    QRectF region;
    QImage image;
    bool isPreview = false;

    // The flags let mouse input and focus pass through, so the user can keep scrolling the window
    // underneath.
    explicit ScrollDecoration(bool preview)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
        , isPreview(preview)
    {
        setObjectName(preview ? QStringLiteral("manualScrollPreview") : QStringLiteral("manualScrollShade"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_QuitOnClose, false);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!isPreview) {
            QPainterPath shade;
            shade.addRect(QRectF(rect()));
            QPainterPath clear;
            clear.addRect(region);
            // The region is cut out of the path and left unpainted, so the translucent window
            // shows what lies below it.
            painter.fillPath(shade.subtracted(clear), QColor(0, 0, 0, 115));
            QPen pen(QColor(255, 255, 255, 210), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Grown by one on each side so that the line frames the region instead of covering its
            // edge.
            painter.drawRect(region.adjusted(-1, -1, 1, 1));
            return;
        }
        if (image.isNull())
            return;
        const QSize s = image.size().scaled(width() - 8, height() - 8, Qt::KeepAspectRatio);
        // Centred and aligned to the bottom. A 240 by 720 image in a 148 by 540 column becomes 140
        // by 420 and starts at row 116.
        const QRect picture((width() - s.width()) / 2, height() - s.height() - 4, s.width(), s.height());
        painter.fillRect(picture.adjusted(-3, -3, 3, 3), QColor(QStringLiteral("#ffffff")));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture, image);
    }
};

namespace detail {

// Looks for a place for the panel on the screen that shows most of the region, then on the others.
// The first screen large enough always yields a result; an empty list, an empty panel or screens
// that are all too small give the default value.
ManualScrollPlacement manualScrollPanelPlacement(const QRectF& region, const QSize& panelSize,
                                                 const QList<ManualScrollScreenArea>& areas)
{
    const int w = panelSize.width();
    const int h = panelSize.height();
    if (w <= 0 || h <= 0)
        return {};
    const QRectF f = region.adjusted(-8, -8, 8, 8);
    const auto overlap = [&](int i) {
        const QRectF common = QRectF(areas.at(i).geometry).intersected(region);
        return common.isEmpty() ? 0.0 : common.width() * common.height();
    };
    QList<int> order(areas.size());
    std::iota(order.begin(), order.end(), 0);
    // Largest share of the region first; the stable sort keeps the given order for screens with
    // equal shares.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return overlap(a) > overlap(b); });
    for (int index : std::as_const(order)) {
        const QRect a =
            areas.at(index).availableGeometry.intersected(areas.at(index).geometry).adjusted(8, 8, -8, -8);
        if (a.width() < w || a.height() < h)
            continue;
        // QRect::right is the last column inside, hence the plus one. With a from 8 to 1911 and a
        // panel 330 wide, maxX is 1582 and the panel ends at 1911.
        const int maxX = a.right() - w + 1;
        const int maxY = a.bottom() - h + 1;
        const auto roundAway = [](double v) { return int(std::round(v)); };
        // Centred on the region and pushed back into the screen. The size check above guarantees
        // that the upper limit is not below the lower one, which std::clamp requires.
        const int xc = std::clamp(roundAway(region.x() + region.width() / 2) - w / 2, a.left(), maxX);
        const int yc = std::clamp(roundAway(region.y() + region.height() / 2) - h / 2, a.top(), maxY);
        // In order of preference: below, above, left and right of the region, then the corners of
        // the screen. Rounding goes away from the region, so a bottom edge at 608.5 puts the panel
        // at 609.
        const QPoint corners[] = {
            {xc, int(std::ceil(f.y() + f.height()))},
            {xc, int(std::floor(f.y())) - h},
            {int(std::floor(f.x())) - w, yc},
            {int(std::ceil(f.x() + f.width())), yc},
            {a.left(), a.top()},
            {maxX, a.top()},
            {a.left(), maxY},
            {maxX, maxY},
        };
        for (const QPoint& corner : corners) {
            const QRect candidate(corner, QSize(w, h));
            if (a.contains(candidate) && !QRectF(candidate).intersects(f))
                return {candidate, index};
        }
        // No position is clear of the region, so the top right corner is used although the panel
        // overlaps it there.
        return {QRect(QPoint(maxX, a.top()), QSize(w, h)), index};
    }
    return {};
}

// Finds room for the preview column beside the region. A null rectangle means there is none, and
// the caller then shows no preview.
QRect manualScrollPreviewPlacement(const QRectF& region, const QRect& available, const QRect& panel)
{
    const QRect b = available.adjusted(8, 8, -8, -8);
    if (b.width() <= 47 || b.height() <= 47)
        return QRect();
    const int pw = std::min(148, b.width());
    const int ph = std::min(540, b.height());
    // The column ends level with the region, limited to the screen. With b from 8 to 1071 and a
    // height of 540, a region ending at 900 gives rows from 360, and one ending at 300 is moved
    // down to end at 548.
    const int bottom = std::clamp(int(std::ceil(region.y() + region.height())), b.top() + ph, b.bottom() + 1);
    const QRectF grown = region.adjusted(-8, -8, 8, 8);
    // Left of the region, then right of it, then the left edge of the screen; the first that
    // avoids both the panel and the region with its margin is taken.
    const int lefts[] = {int(std::floor(region.x())) - pw - 16, int(std::ceil(region.x() + region.width())) + 16,
                         b.left()};
    for (int left : lefts) {
        const QRect candidate(left, bottom - ph, pw, ph);
        if (b.contains(candidate) && !candidate.intersects(panel) && !QRectF(candidate).intersects(grown))
            return candidate;
    }
    return QRect();
}

} // namespace detail

namespace {

QIcon strokeIcon(const QList<QLineF>& lines, const QPolygonF& polyline)
{
    QPixmap pixmap(26, 26);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (!polyline.isEmpty())
        painter.drawPolyline(polyline);
    for (const QLineF& line : lines)
        painter.drawLine(line);
    painter.end();
    return QIcon(pixmap);
}

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

} // namespace

ManualScrollPanel::ManualScrollPanel(QObject* parent)
    : QObject(parent)
{
}

// The widgets have no parent, so they are deleted here. The guarded pointers are null for those
// already gone, and deleting null does nothing.
ManualScrollPanel::~ManualScrollPanel()
{
    delete m_panel.data();
    for (const QPointer<QWidget>& decoration : std::as_const(m_decorations))
        delete decoration.data();
}

QWidget* ManualScrollPanel::previewWidget() const
{
    return m_preview.data();
}

QImage ManualScrollPanel::previewImage() const
{
    return m_preview ? m_preview->image : QImage();
}

// Replaces whatever was shown before. It ends either with the panel presented or with everything
// removed and presentationFailed emitted.
void ManualScrollPanel::showForRegion(const QRectF& region)
{
    reset();
    if (!finiteRect(region) || region.width() <= 0 || region.height() <= 0) {
        Q_EMIT presentationFailed(tr("Der Aufnahmebereich ist ungültig."));
        return;
    }

    auto* widget = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    widget->setObjectName(QStringLiteral("manualScrollPanel"));
    widget->setWindowTitle(tr("Manuelle Scrollaufnahme"));
    widget->setAttribute(Qt::WA_QuitOnClose, false);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    widget->setFocusPolicy(Qt::NoFocus);
    // The filter is how Escape and closing the window reach eventFilter.
    widget->installEventFilter(this);
    widget->setStyleSheet(QStringLiteral(
        "QWidget#manualScrollPanel { background:#171a1f; border:0; border-radius:7px; }"
        "QLabel { color:#eeeeee; background:transparent; border:0; font-size:13px; }"
        "QPushButton { color:#eeeeee; padding:0; background:#373c43; border:0; border-radius:5px; font-size:13px; }"
        "QPushButton:hover { background:#505862; } QPushButton:pressed { background:#252b32; }"
        "QPushButton#manualScrollFinish { background:#087fba; }"
        "QPushButton#manualScrollFinish:hover { background:#149bd7; }"));
    m_panel = widget;

    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(5, 5, 5, 4);
    layout->setSpacing(3);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    const auto button = [&](const QString& text, const char* name, const QIcon& icon, auto signal) {
        auto* push = new QPushButton(icon, text, widget);
        push->setObjectName(QLatin1String(name));
        push->setFixedHeight(30);
        push->setFocusPolicy(Qt::NoFocus);
        push->setAccessibleName(text);
        push->setToolTip(text);
        push->setIconSize(QSize(26, 26));
        QPointer<QWidget> owner(widget);
        connect(push, &QPushButton::clicked, this, [this, owner, signal] {
            // A replaced panel lives on until its deferred deletion, so a click is accepted only
            // from the current one. Hiding it first clears m_active, so a second click emits
            // nothing.
            if (!owner || owner != m_panel || !m_active)
                return;
            hide();
            Q_EMIT(this->*signal)();
        });
        row->addWidget(push, 1);
    };
    button(tr("Fertig"), "manualScrollFinish",
           strokeIcon({}, QPolygonF({QPointF(5, 13), QPointF(10, 18), QPointF(21, 7)})),
           &ManualScrollPanel::finishRequested);
    button(tr("Abbrechen"), "manualScrollCancel",
           strokeIcon({QLineF(7, 7, 19, 19), QLineF(19, 7, 7, 19)}, QPolygonF()), &ManualScrollPanel::cancelRequested);
    layout->addLayout(row);

    const QString instruction = tr("Mit Mausrad oder Scrollbar langsam nach unten scrollen …");
    m_statusLabel = new QLabel(instruction, widget);
    m_statusLabel->setObjectName(QStringLiteral("manualScrollStatus"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    // Room for three lines is reserved up front, because the panel gets a fixed size below and
    // cannot grow with longer messages.
    m_statusLabel->setMinimumSize(320, 3 * m_statusLabel->fontMetrics().lineSpacing());
    m_statusLabel->setToolTip(instruction);
    layout->addWidget(m_statusLabel);
    const QSize hint = widget->sizeHint();
    widget->setFixedSize(std::max(hint.width(), 330), std::max(hint.height(), 80));

    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<detail::ManualScrollScreenArea> areas;
    for (QScreen* screen : screens)
        areas.append({screen->geometry(), screen->availableGeometry()});
    const detail::ManualScrollPlacement place = detail::manualScrollPanelPlacement(region, widget->size(), areas);
    // The screens are read again and the index must still name the same one before its pointer is
    // used.
    if (place.screen < 0 || place.screen >= QGuiApplication::screens().size()
        || QGuiApplication::screens().at(place.screen) != screens.at(place.screen)) {
        reset();
        Q_EMIT presentationFailed(
            tr("Außerhalb des Aufnahmebereichs ist kein Platz für die Steuerung. Bitte den Bereich verkleinern."));
        return;
    }
    if (!panelPresenter) {
        reset();
        Q_EMIT presentationFailed(tr("Die Steuerung für die manuelle Scrollaufnahme ist nicht verfügbar."));
        return;
    }
    // Set before the presenters run, so input is accepted as soon as the panel appears.
    m_active = true;
    QScreen* chosen = screens.at(place.screen);

    const auto presentFailed = [this](const QString& error) {
        qCWarning(captureLog) << "the manual scroll panel cannot be shown:" << error;
        // Cleared before the signal, so a slot can call showForRegion again at once.
        reset();
        Q_EMIT presentationFailed(error);
    };
    // The decorations are optional, unlike the panel: without this presenter there is neither
    // shade nor preview.
    if (decorationPresenter) {
        for (QScreen* screen : screens) {
            if (!QRectF(screen->geometry()).intersects(region))
                continue;
            auto* shade = new ScrollDecoration(false);
            // On a screen that begins at x 1920, a region at 2000 is drawn at 80.
            shade->region = region.translated(-QPointF(screen->geometry().topLeft()));
            // Listed before it is presented, so that reset also removes it when presenting fails.
            m_decorations.append(shade);
            if (const QString error = decorationPresenter(shade, screen, screen->geometry(), false); !error.isEmpty()) {
                presentFailed(error);
                return;
            }
        }
        const QRect previewRect =
            detail::manualScrollPreviewPlacement(region, chosen->availableGeometry(), place.rect);
        if (!previewRect.isNull()) {
            auto* column = new ScrollDecoration(true);
            m_preview = column;
            m_decorations.append(column);
            if (const QString error = decorationPresenter(column, chosen, previewRect, false); !error.isEmpty()) {
                presentFailed(error);
                return;
            }
        }
    }
    if (const QString error = panelPresenter(widget, chosen, place.rect, false); !error.isEmpty())
        presentFailed(error);
}

void ManualScrollPanel::setStatus(const QString& text)
{
    if (!m_statusLabel)
        return;
    m_statusLabel->setText(text);
    // The tooltip holds the whole text in case it does not fit the label.
    m_statusLabel->setToolTip(text);
}

// Does nothing when the panel is inactive or no column found room.
void ManualScrollPanel::setPreview(const QImage& thumbnail, const QSize& capturedSize)
{
    if (!m_active || !m_preview || thumbnail.isNull() || capturedSize.width() <= 0 || capturedSize.height() <= 0)
        return;
    m_preview->image = thumbnail.scaled(240, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The column shows only a thumbnail, so the accessible name carries the full captured size.
    m_preview->setAccessibleName(tr("Aufgenommen: %1 × %2 Pixel").arg(capturedSize.width()).arg(capturedSize.height()));
    // The image is a plain field, so nothing repaints unless asked.
    m_preview->update();
}

// Keeps the widgets alive but ends all interaction; reset is what gives them up.
void ManualScrollPanel::hide()
{
    m_active = false;
    if (m_panel)
        m_panel->hide();
    for (const QPointer<QWidget>& decoration : std::as_const(m_decorations)) {
        if (decoration)
            decoration->hide();
    }
}

void ManualScrollPanel::reset()
{
    hide();
    // Deletion is deferred because this may be called from one of the widgets' own event handlers,
    // for example by a slot reacting to a button.
    if (m_panel)
        m_panel->deleteLater();
    for (const QPointer<QWidget>& decoration : std::as_const(m_decorations)) {
        if (decoration)
            decoration->deleteLater();
    }
    // The pointers are dropped at once, so widgets awaiting deletion no longer count as the
    // current panel.
    m_panel = nullptr;
    m_statusLabel = nullptr;
    m_decorations.clear();
    m_preview = nullptr;
}

bool ManualScrollPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_panel || watched != m_panel.data())
        return QObject::eventFilter(watched, event);
    const bool closing = event->type() == QEvent::Close;
    const bool escape =
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (!closing && !escape)
        return QObject::eventFilter(watched, event);
    // The close is turned down and the event consumed; the panel is hidden below instead of being
    // closed by the window system.
    if (closing)
        event->ignore();
    // Only an active panel asks for cancelling. Later closes or Escape presses are swallowed
    // without a second signal.
    if (m_active) {
        hide();
        Q_EMIT cancelRequested();
    }
    return true;
}

} // namespace glimmora

#include "moc_manualscrollpanel.cpp"
