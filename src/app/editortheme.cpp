/*
 * Builds the light or dark look of the application and switches between the two. One small colour
 * table per theme feeds both a QPalette and a style sheet, which is a text template whose @tokens
 * are replaced by colours and chevron file names. Applying a theme registers the image resources,
 * records the theme, installs two application-wide event filters, tells the caller whether the
 * look is dark, and then sets palette and sheet. That order matters, because the sheet loads its
 * arrows from the registered resources and code reacting to the change can already ask for the new
 * theme.
 */
#include "app/editortheme.h"

#include "app/combopopup.h"
#include "app/menuseparator.h"

#include <QApplication>
#include <QPointer>

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initEditorResourceBundle()
{
    // The argument has to match the base name of the .qrc file. The explicit call matters when the
    // resources are linked in from a static library, where the linker may otherwise drop their
    // self-registration and the :/glimmora/theme/ images would not be found.
    Q_INIT_RESOURCE(glimmora_editor);
}

namespace glimmora {

namespace {

// The base rules. Order matters: it decides between rules of equal
// specificity. No rule gives every QWidget a background; only the named
// containers own fills. The light-only rules follow the base rules, the
// dark-only rules replace @backgroundToolRules.
constexpr char baseRules[] = R"css(
QMainWindow#GlimmoraEditor { background: @background; color: @text; border: 1px solid @line; }
QMainWindow#GlimmoraEditor::separator { background: @line; width: 1px; height: 1px; }
QToolBar#captureToolbar,
QWidget#propertiesPanel,
QWidget#archiveBar,
QWidget#captureArchiveStrip { background: @panel; color: @text; }
QWidget#editorCanvas,
QWidget#canvasHeader,
QWidget#zoomBar { background: @canvas; color: @muted; }
QWidget#archiveWorkspace { background: @canvas; color: @text; }
QWidget#archiveFilters { background: @panel; color: @text; border-left: 1px solid @line; }
QWidget#archiveWorkspaceHeader { background: @canvas; color: @text; }
QWidget#archiveWorkspaceHeader QToolButton { background: transparent; color: @text; border: 1px solid @line; border-radius: 6px; padding: 7px; }
QWidget#archiveWorkspaceHeader QToolButton:hover { background: @soft; }
QListWidget#captureArchiveList { background: @canvas; color: @text; border: 0; outline: 0; }
QListWidget#captureArchiveList::item { background: @panel; border: 1px solid @line; border-radius: 8px; padding: 6px; }
QListWidget#captureArchiveList::item:selected { background: @selected; border: 2px solid @accent; color: @text; }
QListWidget#captureArchiveList::item:hover { border-color: @active; }
QTreeWidget#archiveFilterTree { background: @panel; color: @text; border: 0; outline: 0; }
QTreeWidget#archiveFilterTree::item { padding: 7px 3px; border-radius: 5px; }
QTreeWidget#archiveFilterTree::item:selected { background: @selected; color: @active; }
QLabel#archiveWorkspaceStatus { color: @muted; }
QWidget#videoWorkspace,
QWidget#videoTimelineContents { background: @videoWorkspace; color: @text; }
QGraphicsView#videoAnnotationView { border: 1px solid @line; border-radius: 6px; }
QScrollArea#videoFilmstripScroll { background: @videoWorkspace; border: 1px solid @line; border-left: 0; border-right: 1px solid transparent; border-bottom: 1px solid transparent; border-radius: 6px; }
QWidget#videoWorkspace QPushButton { background: @control; color: @text; border: 1px solid @neutralBorder; border-radius: 6px; padding: 6px 9px; }
QWidget#videoWorkspace QPushButton:hover { background: @soft; }
QWidget#videoWorkspace QPushButton:checked { background: @selected; border-color: @active; }
QWidget#videoWorkspace QPushButton:disabled { color: @iconMuted; }
QWidget#editorHeader { background: @background; color: @text; border-bottom: 1px solid @line; }
QWidget#captureActionCluster { background: transparent; }
QToolBar#captureToolbar { border: 0; border-bottom: 1px solid @line; padding: 8px 12px; spacing: 5px; }
QToolBar#toolsToolbar { background: @panel; border: 0; border-right: 1px solid @line; spacing: 5px; padding: 10px 7px; }
QToolBar#toolsToolbar::separator { background: @line; width: 24px; height: 1px; margin: 6px 4px; }
QToolBar#captureToolbar::separator { background: @line; width: 1px; height: 26px; margin: 5px; }
QDockWidget#propertiesDock { background: @panel; color: @text; border: 0; border-left: 1px solid @line; }
QScrollArea#propertiesScroll { background: @panel; border: 0; }
QWidget#propertiesPanel { border: 0; }
QWidget#archiveBar { border-top: 1px solid @line; }
QListWidget#archiveThumbnails { background: @panel; color: @text; border: 0; outline: 0; }
QListWidget#archiveThumbnails::item { border: 1px solid transparent; border-radius: 4px; }
QListWidget#archiveThumbnails::item:selected { background: @selected; border-color: @active; color: @text; }
QLabel#archiveStripStatus { color: @muted; font-size: 11px; }
QStatusBar#editorFooter,
QWidget#editorFooter { background: @background; color: @muted; border-top: 1px solid @line; }
QStatusBar#editorFooter::item { border: 0; }
QLabel#editorBrand { color: @text; font-size: 18px; font-weight: 600; padding: 0; }
QWidget#headerControls { background: @background; }
QWidget#windowControls QToolButton { background: transparent; color: @text; border: 1px solid transparent; border-radius: 6px; padding: 4px; }
QWidget#windowControls QToolButton:hover { background: @soft; border-color: @line; }
QWidget#windowControls QToolButton:pressed { background: @selected; }
QWidget#windowControls QToolButton#windowCloseButton:hover { background: @selected; border-color: @active; }
QWidget#themeSwitcher { background: @background; border: 1px solid @line; border-radius: 8px; }
QLabel[role="emptyTitle"] { color: @text; font-size: 22px; font-weight: 600; }
QLabel#propertyHeading,
QLabel[role="propertyHeading"] { color: @text; font-size: 16px; font-weight: 600; }
QLabel[role="sectionLabel"] { color: @muted; font-size: 11px; font-weight: 600; }
QLabel[role="muted"],
QLabel#propertiesHelp { color: @muted; }
QWidget#canvasHeader QLabel { color: @muted; }
QWidget#zoomBar QLabel { color: @text; }
QToolBar#captureToolbar QToolButton,
QWidget#captureActionCluster QToolButton,
QWidget#editorHeader QToolButton,
QToolBar#toolsToolbar QToolButton,
QWidget#canvasHeader QToolButton,
QWidget#zoomBar QToolButton,
QWidget#archiveBar QToolButton { background: transparent; color: @text; border: 1px solid transparent; border-radius: 7px; padding: 6px; }
QToolBar#captureToolbar QToolButton,
QWidget#captureActionCluster QToolButton { min-height: 30px; padding: 7px 8px; }
QToolBar#toolsToolbar QToolButton { min-width: 30px; min-height: 30px; padding: 6px; }
QToolBar#toolsToolbar QToolButton#qt_toolbar_ext_button { min-width: 0; min-height: 0; padding: 0; }
QToolBar#toolsToolbar[density="compact"] { spacing: 1px; padding: 4px 7px; }
QToolBar#toolsToolbar[density="compact"] QToolButton { min-height: 22px; padding: 2px 6px; }
QToolBar#toolsToolbar QToolButton[toolDropdown="true"]::menu-button { subcontrol-origin: padding; subcontrol-position: center right; width: 12px; background: transparent; border: none; border-radius: 0; }
QToolBar#toolsToolbar QToolButton[toolDropdown="true"]::menu-arrow { image: url(:/glimmora/theme/@chevron); width: 8px; height: 8px; }
QToolBar#toolsToolbar QToolButton[toolDropdown="true"]::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; image: url(:/glimmora/theme/@chevron); width: 8px; height: 8px; }
QToolBar#captureToolbar QToolButton:hover,
QWidget#captureActionCluster QToolButton:hover,
QWidget#editorHeader QToolButton:hover,
QToolBar#toolsToolbar QToolButton:hover,
QWidget#canvasHeader QToolButton:hover,
QWidget#zoomBar QToolButton:hover,
QWidget#archiveBar QToolButton:hover { background: @soft; }
QToolBar#toolsToolbar QToolButton:checked,
QWidget#editorHeader QToolButton:checked,
QToolButton#themeLightButton:checked,
QToolButton#themeDarkButton:checked { background: @selected; color: @active; }
QToolBar#toolsToolbar QToolButton:pressed,
QWidget#zoomBar QToolButton:pressed { background: @selected; }
@backgroundToolRules
QWidget#mediaSidebar,
QWidget#videoSidebar,
QWidget#videoSidebarContents,
QWidget#videoToolsPanel,
QWidget#videoClipControls,
QWidget#videoOverlayControls,
QScrollArea#propertiesScroll > QWidget#qt_scrollarea_viewport,
QScrollArea#videoSidebarScroll,
QScrollArea#videoSidebarScroll > QWidget#qt_scrollarea_viewport,
QStackedWidget#videoToolsSections,
QStackedWidget#videoToolsSections > QWidget { background: @panel; }
QWidget#editorHeader QToolButton#themeLightButton,
QWidget#editorHeader QToolButton#themeDarkButton { min-width: 18px; min-height: 18px; padding: 5px; border-radius: 6px; }
QToolBar#captureToolbar QToolButton#primaryCaptureButton,
QPushButton#primaryCaptureButton { background: @accent; color: white; border: 1px solid @accent; border-radius: 7px; padding: 4px 28px 4px 12px; font-weight: 600; min-height: 26px; }
QToolButton#primaryCaptureButton::menu-button { subcontrol-origin: padding; subcontrol-position: center right; width: 24px; border: none; }
QToolButton#primaryCaptureButton::menu-arrow { image: url(:/glimmora/theme/chevron-dark.svg); width: 10px; height: 10px; }
QToolBar#captureToolbar QToolButton#primaryCaptureButton:hover,
QPushButton#primaryCaptureButton:hover { background: @primaryHover; border-color: @primaryHover; }
QToolBar#captureToolbar QToolButton#primaryCaptureButton:disabled,
QPushButton#primaryCaptureButton:disabled { background: @soft; border-color: @neutralBorder; color: @muted; }
QToolBar#captureToolbar QToolButton[role="outlinedAction"],
QWidget#captureActionCluster QToolButton[role="outlinedAction"],
QToolBar#captureToolbar QToolButton[outlinedAction="true"],
QWidget#captureActionCluster QToolButton[outlinedAction="true"],
QToolBar#captureToolbar QToolButton#outlinedAction,
QWidget#captureActionCluster QToolButton#outlinedAction { border: 1px solid @neutralBorder; background: @control; }
QToolBar#captureToolbar QToolButton[role="outlinedAction"]:hover,
QWidget#captureActionCluster QToolButton[role="outlinedAction"]:hover,
QToolBar#captureToolbar QToolButton[outlinedAction="true"]:hover,
QWidget#captureActionCluster QToolButton[outlinedAction="true"]:hover,
QToolBar#captureToolbar QToolButton#outlinedAction:hover,
QWidget#captureActionCluster QToolButton#outlinedAction:hover { background: @soft; }
QToolBar#captureToolbar QToolButton#shareButton,
QWidget#captureActionCluster QToolButton#shareButton { padding-right: 10px; }
QToolBar#captureToolbar QToolButton#shareButton::menu-indicator,
QWidget#captureActionCluster QToolButton#shareButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right; right: 4px; image: url(:/glimmora/theme/@chevron); width: 10px; height: 10px; }
QWidget#canvasHeader QToolButton { color: @iconMuted; min-width: 20px; min-height: 20px; }
QToolBar#captureToolbar QToolButton:disabled,
QWidget#captureActionCluster QToolButton:disabled,
QToolBar#toolsToolbar QToolButton:disabled,
QWidget#canvasHeader QToolButton:disabled,
QWidget#zoomBar QToolButton:disabled { color: @iconMuted; }
QWidget#objectLayerControls QToolButton,
QWidget#objectCenterControls QToolButton,
QWidget#textAlignmentControls QToolButton,
QWidget#textFormatControls QToolButton { background: @control; color: @text; border: 1px solid @neutralBorder; border-radius: 5px; padding: 3px; }
QWidget#objectLayerControls QToolButton:hover,
QWidget#objectCenterControls QToolButton:hover,
QWidget#textAlignmentControls QToolButton:hover,
QWidget#textFormatControls QToolButton:hover { background: @soft; }
QWidget#textAlignmentControls QToolButton:checked,
QWidget#textFormatControls QToolButton:checked { background: @selected; color: @active; border-color: @active; }
QWidget#objectLayerControls QToolButton:disabled,
QWidget#objectCenterControls QToolButton:disabled { color: @iconMuted; }
QWidget#propertiesPanel QCheckBox { spacing: 7px; color: @text; }
QWidget#propertiesPanel QPushButton#transparentFill { background: @background; color: @text; border: 1px solid @neutralBorder; border-radius: 6px; padding: 5px 8px; }
QWidget#propertiesPanel QPushButton#transparentFill:checked { background: @selected; border-color: @active; }
QPushButton#videoZoomManual,
QPushButton#videoZoomFollowCursor,
QPushButton#videoZoomApplyAll { background: @control; color: @text; border: 1px solid @neutralBorder; border-radius: 6px; padding: 6px 9px; min-height: 20px; }
QPushButton#videoZoomManual:enabled:hover,
QPushButton#videoZoomFollowCursor:enabled:hover,
QPushButton#videoZoomApplyAll:enabled:hover { background: @soft; }
QPushButton#videoZoomManual:focus,
QPushButton#videoZoomFollowCursor:focus,
QPushButton#videoZoomApplyAll:focus { border-color: @accent; }
QPushButton#videoZoomManual:enabled:checked,
QPushButton#videoZoomFollowCursor:enabled:checked { background: @accent; color: white; border-color: @accent; }
QPushButton#videoZoomManual:enabled:checked:hover,
QPushButton#videoZoomFollowCursor:enabled:checked:hover { background: @primaryHover; border-color: @primaryHover; }
QPushButton#videoZoomManual:disabled,
QPushButton#videoZoomFollowCursor:disabled,
QPushButton#videoZoomApplyAll:disabled { background: @soft; color: @iconMuted; border-color: @neutralBorder; }
QComboBox#colorTarget { padding: 6px 28px 6px 9px; }
QLineEdit,
QAbstractSpinBox,
QComboBox,
QTextEdit,
QPlainTextEdit { background: @field; color: @text; border: 1px solid @neutralBorder; border-radius: 6px; padding: 5px 8px; selection-background-color: @accent; selection-color: white; }
QLineEdit:focus,
QAbstractSpinBox:focus,
QComboBox:focus,
QTextEdit:focus,
QPlainTextEdit:focus { border-color: @accent; }
QAbstractSpinBox { padding-right: 4px; }
QAbstractSpinBox::up-button,
QAbstractSpinBox::down-button { subcontrol-origin: border; width: 20px; border: none; background: @soft; }
QAbstractSpinBox::up-button { subcontrol-position: top right; margin: 1px 1px 0 0; border-top-right-radius: 5px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin: 0 1px 1px 0; border-bottom-right-radius: 5px; }
QAbstractSpinBox::up-button:hover,
QAbstractSpinBox::down-button:hover { background: @selected; }
QAbstractSpinBox::up-arrow { image: url(:/glimmora/theme/up-@chevron); width: 10px; height: 10px; }
QAbstractSpinBox::down-arrow { image: url(:/glimmora/theme/@chevron); width: 10px; height: 10px; }
QLineEdit:disabled,
QAbstractSpinBox:disabled,
QComboBox:disabled,
QTextEdit:disabled,
QPlainTextEdit:disabled { color: @iconMuted; background: @soft; }
QComboBox { padding-right: 25px; combobox-popup: 0; combobox-list-mousetracking: 1; }
QComboBox::drop-down { border: 0; width: 23px; }
QComboBox::down-arrow { image: url(:/glimmora/theme/@chevron); width: 12px; height: 12px; }
QComboBoxPrivateContainer { background: @control; border: 0; padding: 0; }
QComboBox QAbstractItemView { background: @control; color: @text; border: 1px solid @line; padding: 0; selection-background-color: @selected; selection-color: @active; outline: 0; }
QDialog { background: @background; color: @text; }
QDialog QPushButton { background: @control; color: @text; border: 1px solid @neutralBorder; border-radius: 6px; padding: 6px 12px; min-height: 20px; }
QDialog QPushButton:hover { background: @soft; }
QDialog QPushButton:default { border-color: @accent; }
QDialog QPushButton:disabled { color: @iconMuted; }
QMenuBar { background: @background; color: @muted; border: 0; }
QMenuBar::item { background: transparent; padding: 17px 9px; border-radius: 5px; }
QMenuBar#editorMenuBar { padding: 0; }
QMenuBar::item:selected { background: @soft; color: @text; }
QMenu { background: @control; color: @text; border: 1px solid @line; border-radius: 7px; padding: 8px 0; }
QMenu::item { padding: 8px 28px 8px 24px; border-radius: 0; }
QMenu::icon { position: absolute; subcontrol-origin: border; subcontrol-position: center left; left: 20px; }
QMenu::indicator { position: absolute; subcontrol-origin: border; subcontrol-position: center left; left: 20px; width: 16px; height: 16px; }
QMenu::item:selected { background: @selected; color: @active; }
QMenu::item:disabled { color: @iconMuted; }
QMenu::separator { background: @neutralBorder; border: none; height: 1px; margin: 6px 20px; padding: 0; }
QToolTip { background-color: #111318; color: #f8fafc; border: 1px solid #39404b; border-radius: 6px; padding: 7px 10px; }
QWidget#zoomBar QSlider::groove:horizontal { background: @line; height: 4px; border-radius: 2px; }
QWidget#zoomBar QSlider::sub-page:horizontal { background: @accent; border-radius: 2px; }
QWidget#zoomBar QSlider::handle:horizontal { background: @accent; border: 1px solid @accent; width: 12px; margin: -5px 0; border-radius: 6px; }
)css";

// Takes the place of @backgroundToolRules in the dark sheet. With two ids, the plain rule outranks
// the general toolbar rules for hover, checked and pressed, so this button needs its own rule for
// each state or it would stop reacting visibly. Among these state rules specificity is equal and
// the later one wins: a button both hovered and checked gets @toolSelected, not @toolHover.
constexpr char darkOnlyRules[] = R"css(
QToolBar#toolsToolbar QToolButton#backgroundToolButton { background: @toolSurface; border-color: @line; }
QToolBar#toolsToolbar QToolButton#backgroundToolButton:hover { background: @toolHover; }
QToolBar#toolsToolbar QToolButton#backgroundToolButton:checked,
QToolBar#toolsToolbar QToolButton#backgroundToolButton:pressed { background: @toolSelected; border-color: @active; }
QToolBar#toolsToolbar QToolButton#backgroundToolButton:disabled { background: @soft; border-color: @line; }
)css";

// Added to the end of the light sheet, so these rules win ties against base rules of equal
// specificity. Only the unchecked indicator is described here; the checked one has no rule in this
// sheet. The text may use the same @tokens as the base rules because it is joined before any token
// is replaced.
constexpr char lightOnlyRules[] = R"css(
QWidget#backgroundContents QCheckBox::indicator:unchecked,
QWidget#propertiesPanel QCheckBox::indicator:unchecked,
QWidget#videoToolsPanel QCheckBox::indicator:unchecked,
QDialog QCheckBox::indicator:unchecked { background: @control; border: 1px solid @neutralBorder; border-radius: 3px; }
QWidget#backgroundContents QToolButton#backgroundSavePreset,
QWidget#backgroundContents QToolButton#backgroundRemovePreset { background: @control; color: @text; border: 1px solid @neutralBorder; border-radius: 6px; }
QWidget#backgroundContents QToolButton#backgroundSavePreset:disabled,
QWidget#backgroundContents QToolButton#backgroundRemovePreset:disabled { color: @iconMuted; }
QWidget#backgroundContents QToolButton#backgroundSavePreset:hover,
QWidget#backgroundContents QToolButton#backgroundRemovePreset:hover { background: @soft; }
QWidget#backgroundContents QToolButton#backgroundSavePreset:focus,
QWidget#backgroundContents QToolButton#backgroundRemovePreset:focus { border-color: @accent; }
)css";

// Written only by applyEditorTheme and read by currentEditorTheme. Being atomic, it can be read
// from another thread without a lock, but it holds just the theme value: a reader may see the new
// theme shortly before palette and sheet have followed.
std::atomic<EditorTheme> g_currentTheme{EditorTheme::Light};

// Returns a reference so that applyEditorTheme can both test and assign the one shared pointer.
QPointer<MenuSeparatorPainter>& separatorPainter()
{
    // QPointer turns null by itself when the painter is destroyed. If the painter goes away
    // together with its application object, a later applyEditorTheme with a new application
    // therefore creates and installs a fresh one instead of relying on a dangling pointer.
    static QPointer<MenuSeparatorPainter> painter;
    return painter;
}

QPointer<ComboPopupStyle>& comboPopupStyle()
{
    static QPointer<ComboPopupStyle> style;
    return style;
}

// Turns a colour into the form the style sheet needs, for example QColor(0x3b, 0x6d, 0xf6) into
// "#3b6df6".
QString colorText(const QColor& color)
{
    // HexRgb leaves out the alpha channel, so a translucent colour put into the token table would
    // come out opaque.
    return color.name(QColor::HexRgb);
}

} // namespace

void registerEditorResources()
{
    static std::once_flag once;
    // Callers that arrive while the first one is still registering wait for it, so the images are
    // available to every caller once this function returns.
    std::call_once(once, initEditorResourceBundle);
}

// Single source of the theme colours, used by both the palette and the style sheet. The results
// are filled by position in the field order of EditorThemeColors: background, panel, text, muted,
// line, soft, canvas, accent, selected, active, iconMuted. All the fields are QColor, so swapped
// entries still compile, and a new field needs a value at the same position in both lists.
EditorThemeColors editorThemeColors(EditorTheme theme)
{
    if (theme == EditorTheme::Dark) {
        // In this look muted and iconMuted share one value, #a1adbe, while the light look keeps
        // them apart as #647084 and #778395. A rule that picks the wrong one of the two therefore
        // shows up only in the light theme.
        return {QColor(0x17, 0x1b, 0x23), QColor(0x20, 0x25, 0x2f), QColor(0xe4, 0xe9, 0xf1),
                QColor(0xa1, 0xad, 0xbe), QColor(0x33, 0x3c, 0x49), QColor(0x2b, 0x34, 0x43),
                QColor(0x11, 0x16, 0x1e), QColor(0x3b, 0x6d, 0xf6), QColor(0x25, 0x37, 0x5e),
                QColor(0x9b, 0xb7, 0xff), QColor(0xa1, 0xad, 0xbe)};
    }
    // Serves every value other than Dark, so a further enum value would get the light colours
    // until it has a branch of its own.
    return {QColor(0xed, 0xf0, 0xf5), QColor(0xff, 0xff, 0xff), QColor(0x24, 0x30, 0x47),
            QColor(0x64, 0x70, 0x84), QColor(0xe4, 0xe8, 0xef), QColor(0xee, 0xf2, 0xf8),
            QColor(0xe6, 0xea, 0xf1), QColor(0x3b, 0x6d, 0xf6), QColor(0xe8, 0xee, 0xff),
            QColor(0x31, 0x5f, 0xd8), QColor(0x77, 0x83, 0x95)};
}

// Gives widgets and style parts that no style sheet rule covers the same colours as the sheet.
// This matters because the base rules deliberately set no background for plain QWidgets, which
// then fall back on these roles.
QPalette editorThemePalette(EditorTheme theme)
{
    const EditorThemeColors c = editorThemeColors(theme);
    const QColor white(Qt::white);
    const QColor shadow(0x0b, 0x0e, 0x14);
    // The tool tip colours are the same in both themes and repeat the literals of the QToolTip
    // rule in baseRules, #111318 and #f8fafc. Change both places together, or tool tips drawn from
    // the palette will differ from those drawn from the sheet.
    const QColor toolTipBase(0x11, 0x13, 0x18);
    const QColor toolTipText(0xf8, 0xfa, 0xfc);

    QPalette palette;
    // Each colour group is filled explicitly. Active and Inactive get identical colours, so a
    // window does not change its look when it loses focus. Disabled differs only in text,
    // highlight and link roles: text turns to iconMuted, and a selection uses line with muted text
    // in place of accent with white.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        // Writes to the group of the current loop pass. The bevel roles set through it are
        // derived: lighter(115) raises the HSV value by 15 percent, taking the brightest channel
        // of the dark panel #20252f from 47 to about 54, while the white light panel stays white.
        // darker(115) divides by 1.15, taking the light line #e4e8ef from 239 to about 208.
        const auto set = [&](QPalette::ColorRole role, const QColor& color) {
            palette.setBrush(group, role, QBrush(color));
        };
        set(QPalette::Window, c.background);
        set(QPalette::WindowText, disabled ? c.iconMuted : c.text);
        set(QPalette::Base, c.panel);
        set(QPalette::AlternateBase, c.soft);
        set(QPalette::Text, disabled ? c.iconMuted : c.text);
        set(QPalette::Button, c.panel);
        set(QPalette::ButtonText, disabled ? c.iconMuted : c.text);
        set(QPalette::BrightText, white);
        set(QPalette::Highlight, disabled ? c.line : c.accent);
        set(QPalette::HighlightedText, disabled ? c.muted : white);
        set(QPalette::Link, disabled ? c.iconMuted : c.active);
        set(QPalette::LinkVisited, c.active);
        set(QPalette::PlaceholderText, c.iconMuted);
        set(QPalette::Light, c.panel.lighter(115));
        set(QPalette::Midlight, c.soft);
        set(QPalette::Dark, c.line.darker(115));
        set(QPalette::Mid, c.line);
        set(QPalette::Shadow, shadow);
        set(QPalette::ToolTipBase, toolTipBase);
        set(QPalette::ToolTipText, toolTipText);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
        set(QPalette::Accent, c.accent);
#endif
    }
    return palette;
}

// Works in three steps whose order matters: first the rule blocks are joined, then the colour
// tokens are replaced, then the chevron names. A token without a table entry is not reported; it
// would stay in the sheet as literal text and spoil the rule that uses it.
QString editorThemeStyleSheet(EditorTheme theme)
{
    const bool dark = theme == EditorTheme::Dark;
    const EditorThemeColors c = editorThemeColors(theme);

    QString sheet = QString::fromUtf8(baseRules);
    // The dark theme has no block at the end; its extra rules go to the placeholder in the middle
    // of the base rules. In the light theme that placeholder becomes an empty string, so the
    // background tool button follows the general toolbar rules.
    if (!dark)
        sheet += QString::fromUtf8(lightOnlyRules);
    // Before the colours: @background is the start of this token.
    sheet.replace(QStringLiteral("@backgroundToolRules"),
                  dark ? QString::fromUtf8(darkOnlyRules) : QString());

    // Qt's video workspace follows the palette's window colour while it is
    // light; on a dark window it takes the deeper canvas tone.
    const QColor window = editorThemePalette(theme).color(QPalette::Active, QPalette::Window);
    // lightness() runs from 0 to 255 and is the mean of the largest and smallest channel. The
    // light window #edf0f5 gives about 241 and is used as it is; the dark window #171b23 gives
    // about 29, so #11161e is used. That literal equals the dark canvas colour in
    // editorThemeColors and has to be changed along with it.
    const QColor videoWorkspace = window.lightness() >= 128 ? window : QColor(0x11, 0x16, 0x1e);

    // Replacement runs in this order and matches plain text, not whole words. No token here is the
    // beginning of another, but a new one such as "@panelBorder" would have to stand before
    // "@panel", or its first part would be replaced and "Border" left behind. The array size must
    // match the number of entries: too small does not compile, too large adds entries with a null
    // token. The three @tool colours occur only in the dark rules, so in the light theme replacing
    // them changes nothing.
    const std::array<std::pair<const char*, QColor>, 19> tokens{{
        {"@background", c.background},
        {"@videoWorkspace", videoWorkspace},
        {"@panel", c.panel},
        {"@control", c.panel},
        {"@field", dark ? c.background : QColor(0xf8, 0xf9, 0xfc)},
        {"@toolSurface", QColor(0x39, 0x44, 0x54)},
        {"@toolHover", QColor(0x46, 0x54, 0x69)},
        {"@toolSelected", QColor(0x52, 0x6b, 0x91)},
        {"@text", c.text},
        {"@muted", c.muted},
        {"@line", c.line},
        {"@neutralBorder", dark ? c.line : QColor(0xc7, 0xcd, 0xd6)},
        {"@soft", c.soft},
        {"@canvas", c.canvas},
        {"@accent", c.accent},
        {"@selected", c.selected},
        {"@active", c.active},
        {"@iconMuted", c.iconMuted},
        {"@primaryHover", dark ? QColor(0x4c, 0x7c, 0xf9) : QColor(0x31, 0x5f, 0xd8)},
    }};
    // Every occurrence of a token is replaced. The inserted text is a "#rrggbb" value without an
    // @, so one replacement cannot create a match for a later one.
    for (const auto& [token, color] : tokens)
        sheet.replace(QLatin1String(token), colorText(color), Qt::CaseSensitive);

    // "up-@chevron" becomes the matching up chevron on the way.
    sheet.replace(QStringLiteral("@chevron"),
                  dark ? QStringLiteral("chevron-dark.svg") : QStringLiteral("chevron-light.svg"));
    // The finished sheet names its arrows by resource path, for example
    // :/glimmora/theme/up-chevron-dark.svg in the dark look. Anyone who uses it without
    // applyEditorTheme has to call registerEditorResources first, or the arrows stay empty.
    return sheet;
}

// Belongs on the GUI thread, since it changes application-wide widget state. There is no shortcut
// for an unchanged theme: each call that finds a QApplication sets the palette and sheet again,
// which makes Qt restyle the existing widgets, so avoid calling it repeatedly without need.
void applyEditorTheme(EditorTheme theme, const std::function<void(bool)>& onDarkMode)
{
    registerEditorResources();
    // The cast also gives null for a plain QCoreApplication or QGuiApplication, which have no
    // widget styling. In that case the function ends before the theme is recorded, so
    // currentEditorTheme keeps its former value and onDarkMode is not called.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    // Stored before the callback and the palette change, so that onDarkMode and widgets handling
    // the resulting change events already get the new theme from currentEditorTheme.
    g_currentTheme.store(theme);

    // Checking the separator painter is enough because both objects are created in the same pass.
    // Without the check, every theme switch would add another pair of filters and each event would
    // run through all of them.
    if (!separatorPainter()) {
        auto* painter = new MenuSeparatorPainter(app);
        auto* style = new ComboPopupStyle(app);
        separatorPainter() = painter;
        comboPopupStyle() = style;
        // A filter on the application object sees the events of all objects in its thread,
        // including menus and popups created later. Qt runs the filter installed last first, so
        // the combo popup style gets each event before the separator painter does.
        app->installEventFilter(painter);
        app->installEventFilter(style);
    }

    // The test is needed because the argument defaults to an empty function, and calling an empty
    // std::function throws. The callback runs synchronously, so whatever it changes is done before
    // the palette is set.
    if (onDarkMode)
        onDarkMode(theme == EditorTheme::Dark);

    // The palette goes first, so that when the sheet restyles the widgets, the parts it leaves to
    // the palette already have the new colours. Both come from the same theme argument and must be
    // set as a pair, or rule-styled and palette-drawn areas would show different looks.
    QApplication::setPalette(editorThemePalette(theme));
    app->setStyleSheet(editorThemeStyleSheet(theme));
}

EditorTheme currentEditorTheme()
{
    // Reports the recorded theme, not the actual palette: colours changed directly through
    // QApplication are not reflected here.
    return g_currentTheme.load();
}

} // namespace glimmora
