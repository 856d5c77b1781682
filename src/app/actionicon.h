#pragma once

#include <QFont>
#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSize>

#include <functional>

class QAction;
class QWidget;

namespace glimmora {

// The painted command icons. The numbers are stored in tables elsewhere
// (tool lists, settings pages, video tool sections), so they never change.
enum class ActionIcon {
    Capture = 0,
    Cancel = 1,
    Open = 2,
    Archive = 3,
    Save = 4,
    SaveAs = 5,
    Export = 6,
    Share = 7,
    Undo = 8,
    Redo = 9,
    ZoomFit = 10,
    ZoomActualSize = 11,
    ZoomIn = 12,
    ZoomOut = 13,
    Select = 14,
    Arrow = 15,
    Line = 16,
    Rectangle = 17,
    Ellipse = 18,
    Text = 19,
    Step = 20,
    Highlight = 21,
    Redaction = 22,
    Pixelate = 23,
    Crop = 24,
    Background = 25,
    Copy = 26,
    RecognizeText = 27,
    PasteAsNew = 28,
    Delete = 29,
    SplitClip = 30,
    BringForward = 31,
    SendBackward = 32,
    BringToFront = 33,
    SendToBack = 34,
    ResetCrop = 35,
    Refresh = 36,
    SampleImage = 37,
    Quit = 38,
    Palette = 39,
    ThemeLight = 40,
    ThemeDark = 41,
    ChevronDown = 42,
    ChevronUp = 43,
    WindowMinimize = 44,
    WindowMaximize = 45,
    WindowRestore = 46,
    Document = 47,
    Settings = 48,
    Adjustments = 49,
    Tags = 50,
    Back = 51,
    OpenVideo = 52,
    RecentFiles = 53,
    AlignLeft = 54,
    AlignCenter = 55,
    AlignJustify = 56,
    AlignRight = 57,
    Bold = 58,
    Italic = 59,
    StrikeOut = 60,
    Underline = 61,
    CenterHorizontal = 62,
    CenterVertical = 63,
    ColorPicker = 64,
    InsertImage = 65,
    PinImage = 66,
    CursorSettings = 67,
    Webcam = 68,
    Spotlight = 69,
    Add = 70,
    DragHandle = 71,
    Dimension = 72,
};

constexpr int actionIconCount = 73;

// Paints one line icon on a 24 by 24 design grid in a colour of the bound
// widget's palette (the application palette once the widget is gone), so the
// icon follows the theme, the disabled state and the checked state. A
// pixmap is kept for the look it was painted for (size, mode, state, the
// palettes and the application font it was drawn from) and painted afresh
// once any of them changes: tool buttons ask for their icon on every paint,
// and a window repaints all of its toolbars whenever it becomes busy or idle.
class ActionIconEngine : public QIconEngine
{
public:
    ActionIconEngine(ActionIcon icon, QPalette::ColorRole role, const QWidget* widget);
    ~ActionIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    // What a kept pixmap was painted from.
    struct Look {
        QSize size;
        QIcon::Mode mode = QIcon::Normal;
        QIcon::State state = QIcon::Off;
        qint64 palette = 0;
        qint64 applicationPalette = 0;
        QFont font;
        bool operator==(const Look&) const = default;
    };
    struct Painted {
        Look look;
        QPixmap pixmap;
    };

    ActionIcon m_icon;
    QPalette::ColorRole m_role;
    QPointer<const QWidget> m_widget;
    QList<Painted> m_painted;
};

// Keeps a decorated action's help current when its "toolHelp" property
// changes.
class ActionHelpWatcher : public QObject
{
    Q_OBJECT

public:
    ActionHelpWatcher(QAction* action, std::function<void()> apply);
    ~ActionHelpWatcher() override;

    bool eventFilter(QObject* object, QEvent* event) override;

private:
    std::function<void()> m_apply;
};

// An icon drawn in `role` of `widget`'s palette (null: the application's).
QIcon actionIcon(ActionIcon icon, QPalette::ColorRole role = QPalette::ButtonText, const QWidget* widget = nullptr);

// Gives `action` the icon, and a status tip and tooltip made of its name, its
// help (the "toolHelp" property, else the icon's own help text) and its
// shortcuts; both stay current when text, shortcuts or help change.
void decorateAction(QAction* action, ActionIcon icon);

} // namespace glimmora
