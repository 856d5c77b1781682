// The settings dialog's pages, controls, navigation and audio output list.
// The working copy and saving are in settingsdialog_save.cpp.

#include "app/settingsdialog.h"

#include "app/actionicon.h"
#include "app/autostart.h"
#include "app/settingsform.h"
#include "app/settingskeys.h"
#include "app/translations.h"

#include <QAudioDevice>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMediaDevices>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmora {

namespace {

// Builds the settings window as a list of page names beside a stack of scrollable pages, with a
// message line and OK, Cancel and Apply below. The constructor asks the autostart provider for its
// state, lets one build function per page create the controls, then connects them to updateDirty,
// loads the stored values and selects the first page. Check boxes are collected in a map under
// their settings key, while the other inputs are held in members of their own. Several buttons
// just emit a signal, and the results come back as text through setters such as setOriginStatus.
// Page widgets must exist before values are loaded, and the navigation must be filled before its
// width is measured.
constexpr int minimumNavigationWidth = 176;

// The icon edge follows the font height but does not drop below 20 pixels: a 16 pixel font gives
// 20, a 28 pixel font gives 28. updateNavigationGeometry repeats this formula for the list's icon
// size, so change both together.
int rowIconSize(const QFontMetrics& metrics)
{
    return std::max(20, metrics.height());
}

// Paints a navigation row: a rounded highlight for the selected or hovered
// row, the page's command icon in the row's text colour and the elided title.
class SettingsNavigationDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int h = rowIconSize(option.fontMetrics);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The 34 pixels are the fixed gaps that paint uses: 12 before the icon, 10 between icon
        // and text, 12 after the text. With an icon of 20 and a title 80 wide the row is 134 by
        // 40, and paint is left with 134 - 20 - 34 = 80 for the text, so nothing is elided.
        // Changing a gap in one place requires the same change in the other.
        return {h + option.fontMetrics.horizontalAdvance(text) + 34, h + 20};
    }

    // Draws the whole row itself without calling the base class, so the look depends on the
    // palette and not on the style's own item drawing. The order matters: background first, then
    // icon and text on top of it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // Replaces whatever clip the view had set, so that drawing stays inside this row; the
        // restore at the end brings the view's clip back.
        painter->setClipRect(option.rect, Qt::ReplaceClip);
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Disabled is tested first, so a disabled row keeps the disabled colours even in an active
        // window.
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                               ? QPalette::Active
                                                                                 : QPalette::Inactive;
        const bool selected = option.state & QStyle::State_Selected;
        const bool hovered = option.state & QStyle::State_MouseOver;
        // Only selection changes the text colour. A row that is merely hovered keeps the normal
        // text colour on the AlternateBase background, and a row that is both counts as selected.
        const QPalette::ColorRole textRole = selected ? QPalette::HighlightedText : QPalette::Text;
        if (selected || hovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(option.palette.color(group, selected ? QPalette::Highlight : QPalette::AlternateBase));
            painter->drawRoundedRect(option.rect, 6, 6, Qt::AbsoluteSize);
        }
        const int h = rowIconSize(option.fontMetrics);
        // Centres the icon vertically. In a row of the height given by sizeHint (icon plus 20)
        // this leaves 10 pixels above and below.
        const QRect iconRect(option.rect.left() + 12, option.rect.top() + (option.rect.height() - h) / 2, h, h);
        // The icon is made anew from the number that addPage stored under Qt::UserRole, because
        // its colour role depends on the selection. The item's own decoration icon is fixed to the
        // Text role and would not follow the highlight.
        const QIcon icon = actionIcon(static_cast<ActionIcon>(index.data(Qt::UserRole).toInt()), textRole, nullptr);
        icon.paint(painter, iconRect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);

        const QRect textRect(QPoint(option.rect.left() + h + 22, option.rect.top()),
                             QPoint(option.rect.right() - 12, option.rect.bottom()));
        // Elision is needed when the list is narrower than the title asks for; otherwise the text
        // comes back unchanged.
        const QString text = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                           textRect.width());
        painter->setPen(option.palette.color(group, textRole));
        painter->setFont(option.font);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

// Creates the explanatory text used under many controls. The label is not placed in a layout here,
// so each caller has to add it where it belongs.
QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setProperty("role", QStringLiteral("muted"));
    return label;
}

// Appends a new form to the end of the page layout. Pages call it again after a hint or check box,
// since later rows of the earlier form would appear above that widget. The constructor later finds
// these forms through the object tree and aligns them.
QFormLayout* form(QVBoxLayout* layout)
{
    auto* rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    rows->setRowWrapPolicy(QFormLayout::WrapLongRows);
    rows->setHorizontalSpacing(20);
    rows->setVerticalSpacing(14);
    layout->addLayout(rows);
    return rows;
}

QLabel* subHeading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("propertyHeading"));
    return label;
}

// Push buttons inside a QDialog are auto-default unless told otherwise, so Enter could trigger one
// of these instead of the dialog's default button. Turning that off keeps Enter for the button
// box.
QPushButton* plainButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

QComboBox* comboBox(const QString& objectName, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    return combo;
}

} // namespace

// The pages are built in the order in which they appear in the navigation. The blackbox page comes
// last and exists only if a factory is passed, so the other pages keep their index either way.
SettingsDialog::SettingsDialog(const QString& archiveDirectory, QWidget* parent,
                               std::shared_ptr<AutostartProvider> autostartProvider,
                               WindowDecorationOption decoration, const SettingsPageFactory& blackboxForm)
    : QDialog(parent)
    , m_autostart(std::move(autostartProvider))
    , m_decorationOption(std::move(decoration))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("Einstellungen"));
    resize(860, 620);
    setMinimumSize(680, 480);

    // The status is read once, before any page is built, because the general and blackbox pages
    // use it to enable their login check boxes and to show the message. Later changes outside the
    // dialog are not picked up here.
    if (m_autostart) {
        const AutostartStatus status = m_autostart->status();
        m_autostartEnabled = status.enabled;
        m_autostartManageable = status.manageable;
        m_autostartMessage = status.message;
    }

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(20, 18, 20, 16);
    mainLayout->setSpacing(16);

    auto* heading = new QLabel(tr("Glimmora Einstellungen"), this);
    heading->setProperty("role", QStringLiteral("propertyHeading"));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() + 4);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    mainLayout->addWidget(heading);

    auto* body = new QHBoxLayout;
    body->setSpacing(22);
    mainLayout->addLayout(body, 1);

    m_navigation = new QListWidget(this);
    m_navigation->setObjectName(QStringLiteral("settingsNavigation"));
    m_navigation->setAccessibleName(tr("Einstellungsbereiche"));
    m_navigation->setFrameShape(QFrame::NoFrame);
    m_navigation->setSpacing(3);
    m_navigation->setUniformItemSizes(true);
    // The view does not take ownership of a delegate, so the list is passed as its parent to have
    // it deleted together with the list.
    m_navigation->setItemDelegate(new SettingsNavigationDelegate(m_navigation));
    m_navigation->setMouseTracking(true);
    m_navigation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Having a style sheet of its own is also the reason why changeEvent must hand the dialog's
    // font to this list.
    m_navigation->setStyleSheet(QStringLiteral("QListWidget#settingsNavigation { background: transparent; outline: 0; }"));
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("settingsPages"));
    // The row number is used directly as the page index. This holds because addPage appends
    // exactly one item and one page in the same call; adding to just one of them would shift the
    // pages that follow.
    connect(m_navigation, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);
    body->addWidget(m_navigation, 0);
    body->addWidget(m_pages, 1);

    buildGeneralPage();
    buildCapturePage();
    buildEditorPage();
    buildArchivePage(archiveDirectory);
    buildExportPage();
    buildAdvancedPage();
    if (blackboxForm)
        buildBlackboxPage(blackboxForm);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    mainLayout->addWidget(line);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("settingsMessage"));
    // Plain text keeps characters such as "<" in a message from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->hide();
    mainLayout->addWidget(m_message);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_buttons->setObjectName(QStringLiteral("settingsButtons"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(tr("Abbrechen"));
    QPushButton* applyButton = m_buttons->button(QDialogButtonBox::Apply);
    applyButton->setText(tr("Übernehmen"));
    applyButton->setObjectName(QStringLiteral("settingsApply"));
    mainLayout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    // A button with the apply role does not make the button box emit accepted, so its click has to
    // be connected separately.
    connect(applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
    // An empty combo box emits currentIndexChanged as soon as its first item is added. Connecting
    // after the pages are filled keeps those signals from reaching updateDirty while the message
    // label and buttons do not exist yet.
    for (QComboBox* combo : {m_language, m_theme, m_audioOutput, m_captureDelay, m_colorFormat, m_exportFormat})
        connect(combo, &QComboBox::currentIndexChanged, this, &SettingsDialog::updateDirty);
    connect(m_exportDirectory, &QLineEdit::textChanged, this, &SettingsDialog::updateDirty);
    connect(m_archiveStripLimit, &QSpinBox::valueChanged, this, &SettingsDialog::updateDirty);
    connect(m_baseStrokeWidth, &QSpinBox::valueChanged, this, &SettingsDialog::updateDirty);

    // Runs after the pages, message label and button box have been created, so the controls that
    // take the values are all in place.
    loadStoredValues();
    // Searches the whole object tree, so form layouts inside the blackbox panel are aligned along
    // with those of the built-in pages.
    const QList<QFormLayout*> forms = findChildren<QFormLayout*>();
    for (QFormLayout* rows : forms)
        alignSettingsForm(rows);
    // Needs the navigation items added by the build functions, since the width is taken from their
    // size hints.
    updateNavigationGeometry();
    m_navigation->setCurrentRow(0);
}

SettingsDialog::~SettingsDialog() = default;

// Adds a navigation entry and its scrollable page, and returns the page's vertical layout with
// title and description already in it. Callers append to that layout and get the parent for new
// widgets from its parentWidget(). They finish with a stretch, which keeps the controls at the top
// when the page is taller than its content.
QVBoxLayout* SettingsDialog::addPage(const QString& title, const QString& objectName, const QString& description,
                                     int icon)
{
    auto* item = new QListWidgetItem(actionIcon(static_cast<ActionIcon>(icon), QPalette::Text, nullptr), title);
    // The delegate reads this number when painting; without it the row would be drawn with the
    // icon whose value is 0.
    item->setData(Qt::UserRole, icon);
    m_navigation->addItem(item);

    auto* scroll = new QScrollArea(m_pages);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the width of the view, so that wrapped texts reflow. Since
    // horizontal scrolling is off, content that cannot shrink far enough would be cut off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(2, 2, 12, 8);
    layout->setSpacing(14);
    layout->addWidget(subHeading(title, content));
    layout->addWidget(hint(description, content));
    layout->addSpacing(4);
    // The scroll area takes ownership of the content, which was created without a parent. The
    // layout has to be installed before this call, or the content would not become visible.
    scroll->setWidget(content);
    m_pages->addWidget(scroll);
    return layout;
}

// Creates a check box for a boolean setting and registers it under its key, so that other code can
// find it by key, as checkPanelForLoginStart does. The layout must already belong to a widget,
// because that widget becomes the parent.
QCheckBox* SettingsDialog::addFlag(QVBoxLayout* layout, const QString& key, const QString& objectName,
                                   const QString& label)
{
    auto* box = new QCheckBox(label, layout->parentWidget());
    box->setObjectName(objectName);
    layout->addWidget(box);
    m_flags.insert(key, box);
    connect(box, &QCheckBox::toggled, this, &SettingsDialog::updateDirty);
    return box;
}

void SettingsDialog::buildGeneralPage()
{
    QVBoxLayout* page = addPage(tr("Allgemein"), QStringLiteral("settingsGeneralPage"),
                                tr("Sprache, Darstellung und Verhalten im Hintergrund."), int(ActionIcon::Settings));
    QWidget* content = page->parentWidget();
    QFormLayout* rows = form(page);
    m_language = comboBox(QStringLiteral("settingsLanguage"), content);
    // The visible text is the language's own name, while the code travels as item data, so a
    // choice can be found again independently of the wording. The theme, colour format and export
    // format boxes work the same way.
    for (const AppLanguage& entry : availableLanguages())
        m_language->addItem(entry.nativeName, entry.code);
    rows->addRow(tr("Sprache"), m_language);
    page->addWidget(hint(tr("Die Sprache wird beim nächsten Start übernommen."), content));
    rows = form(page);
    m_theme = comboBox(QStringLiteral("settingsTheme"), content);
    m_theme->addItem(tr("Hell"), QStringLiteral("light"));
    m_theme->addItem(tr("Dunkel"), QStringLiteral("dark"));
    rows->addRow(tr("Darstellung"), m_theme);

    // The window decoration option comes from the caller; an empty key means there is none, and
    // the check box and its hint are left out.
    if (!m_decorationOption.key.isEmpty()) {
        // Derives the object name from the last part of the key: "preferences/someOption" gives
        // "someOption", then "SomeOption", and the box is named "settingsSomeOption". The test for
        // an empty part protects the access to the first character when the key ends in a slash.
        QString section = m_decorationOption.key.section(QLatin1Char('/'), -1);
        if (!section.isEmpty())
            section[0] = section.at(0).toUpper();
        addFlag(page, m_decorationOption.key, QStringLiteral("settings") + section, m_decorationOption.label);
        if (!m_decorationOption.toolTip.isEmpty())
            page->addWidget(hint(m_decorationOption.toolTip, content));
    }
    // Created even without a decoration option, so the member is set in either case. It starts
    // hidden and takes no room on the page until it is shown.
    m_decorationStatus = hint(QString(), content);
    m_decorationStatus->setObjectName(QStringLiteral("settingsWindowDecorationStatus"));
    m_decorationStatus->setTextFormat(Qt::PlainText);
    m_decorationStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_decorationStatus->hide();
    page->addWidget(m_decorationStatus);

    addFlag(page, QString(keys::capturePanelEnabled.name), QStringLiteral("settingsPanelEnabled"),
            tr("Aufnahmepanel im Hintergrund verwenden"));
    page->addWidget(hint(tr("Mit aktivem Aufnahmepanel blendet Schließen den Editor aus. Über Datei → Beenden wird "
                            "Glimmora vollständig beendet."),
                         content));
    QCheckBox* loginStart = addFlag(page, QString(keys::autostartEnabled.name),
                                    QStringLiteral("settingsAutostartEnabled"),
                                    tr("Beim Anmelden nur das Aufnahmepanel starten"));
    // Where autostart cannot be managed the box remains visible but cannot be changed by the user.
    loginStart->setEnabled(m_autostartManageable);
    // Connected after addFlag's own connection, so updateDirty runs first. If the slot then
    // switches the panel box on, that box reports its change through its own connection.
    connect(loginStart, &QCheckBox::toggled, this, &SettingsDialog::checkPanelForLoginStart);
    page->addWidget(
        hint(tr("Beim Anmelden wird das Aufnahmepanel aktiviert. Das Editorfenster bleibt geschlossen."), content));
    if (!m_autostartMessage.isEmpty()) {
        QLabel* status = hint(m_autostartMessage, content);
        status->setObjectName(QStringLiteral("settingsAutostartStatus"));
        page->addWidget(status);
    }
    page->addStretch();
}

void SettingsDialog::buildCapturePage()
{
    QVBoxLayout* page =
        addPage(tr("Aufnahme"), QStringLiteral("settingsCapturePage"),
                tr("Verzögerung, Fensterverhalten und Herkunft deiner Aufnahmen."), int(ActionIcon::Capture));
    QWidget* content = page->parentWidget();
    addFlag(page, QString(keys::hideDuringCapture.name), QStringLiteral("settingsHideDuringCapture"),
            tr("Editor vor der Aufnahme ausblenden"));
    QFormLayout* rows = form(page);
    m_captureDelay = comboBox(QStringLiteral("settingsCaptureDelay"), content);
    // The number of seconds is the item data, so the translated text is free to differ: 0 is shown
    // as "Sofort" and 3 as "3 Sekunden".
    for (const int seconds : {0, 3, 5, 10})
        m_captureDelay->addItem(seconds == 0 ? tr("Sofort") : tr("%1 Sekunden").arg(seconds), seconds);
    rows->addRow(tr("Aufnahmeverzögerung"), m_captureDelay);
    m_colorFormat = comboBox(QStringLiteral("settingsColorFormat"), content);
    m_colorFormat->addItem(tr("HEX (#RRGGBB)"), QStringLiteral("hex"));
    m_colorFormat->addItem(tr("RGB (rgb(R, G, B))"), QStringLiteral("rgb"));
    m_colorFormat->addItem(tr("HSL (hsl(H, S%, L%))"), QStringLiteral("hsl"));
    rows->addRow(tr("Farbformat der Pipette"), m_colorFormat);
    page->addWidget(hint(
        tr("Die Pipette im Aufnahmepanel kopiert die gewählte Farbe in diesem Format in die Zwischenablage."), content));
    page->addSpacing(10);
    page->addWidget(subHeading(tr("Aufnahmequelle"), content));
    addFlag(page, QString(keys::detectApplication.name), QStringLiteral("settingsDetectApplication"),
            tr("Anwendung zur Aufnahme speichern"));
    addFlag(page, QString(keys::detectWebsite.name), QStringLiteral("settingsDetectWebsite"),
            tr("Website-Domain zur Aufnahme speichern"));
    page->addWidget(hint(tr("Die Website-Erkennung benötigt eine vom Browser bereitgestellte Zugriffsschnittstelle. "
                            "Es wird nur die Domain gespeichert, ohne URL-Pfad, Suchparameter oder Seiteninhalt."),
                         content));
    page->addStretch();
}

void SettingsDialog::buildEditorPage()
{
    QVBoxLayout* page =
        addPage(tr("Editor"), QStringLiteral("settingsEditorPage"),
                tr("Zeichenwerkzeuge, Zwischenablage und Tastenkürzel für deine Bearbeitung."), int(ActionIcon::Highlight));
    QWidget* content = page->parentWidget();
    QFormLayout* rows = form(page);
    m_baseStrokeWidth = new QSpinBox(content);
    m_baseStrokeWidth->setObjectName(QStringLiteral("settingsBaseStrokeWidth"));
    m_baseStrokeWidth->setRange(0, 1024);
    m_baseStrokeWidth->setSuffix(QStringLiteral(" px"));
    rows->addRow(tr("Grundlinienbreite"), m_baseStrokeWidth);
    page->addWidget(hint(tr("Gilt für Werkzeuge ohne eigene Linienbreite. Änderungen im Editor werden zusammen mit der "
                            "Deckkraft für jedes Werkzeug getrennt gespeichert."),
                         content));
    addFlag(page, QString(keys::autoClipboard.name), QStringLiteral("settingsAutoClipboard"),
            tr("Aktuelles Bild automatisch in die Zwischenablage kopieren"));
    page->addWidget(hint(tr("Nach einer Bildänderung wird die sichtbare Komposition kopiert. Ein kopiertes "
                            "OCR-Ergebnis bleibt bis zur nächsten Änderung erhalten."),
                         content));
    rows = form(page);
    m_audioOutput = comboBox(QStringLiteral("settingsAudioOutputDevice"), content);
    // Sizes the box for about 16 characters instead of its longest entry, so that a long device
    // description does not widen the page.
    m_audioOutput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_audioOutput->setMinimumContentsLength(16);
    m_audioOutput->setToolTip(tr("Wiedergabegerät für die Videovorschau."));
    rows->addRow(tr("Audio-Ausgabe"), m_audioOutput);
    // The device list itself is read through a static function; this object is needed for its
    // change signal.
    m_mediaDevices = new QMediaDevices(this);
    m_mediaDevices->setObjectName(QStringLiteral("settingsMediaDevices"));
    // With PulseAudio (and PipeWire, which speaks its protocol) Qt does not
    // announce that a sink went away: 6.4 drops it from the list at once,
    // 6.8 only with the list's next announced change (a sink that comes, a
    // new default). The list is read afresh on each announcement.
    connect(m_mediaDevices, &QMediaDevices::audioOutputsChanged, this,
            [this] { refreshAudioOutputs(m_audioOutput->currentData().toByteArray()); });
    addFlag(page, QString(keys::videoAudioTrackVisible.name), QStringLiteral("settingsVideoAudioTrackVisible"),
            tr("Audiospur im Videoeditor anzeigen"));
    page->addWidget(hint(tr("Zeigt die Wellenform unter dem Filmstreifen. Das Audiospur-Symbol im Videoeditor "
                            "schaltet dieselbe Einstellung um."),
                         content));
    page->addSpacing(14);
    QPushButton* shortcuts = plainButton(tr("Tastenkürzel einrichten …"), QStringLiteral("settingsShortcutsButton"),
                                         content);
    page->addWidget(shortcuts, 0, Qt::AlignLeft);
    // The dialog only passes the request on; whoever owns it has to connect to the signal and open
    // the shortcut setup.
    connect(shortcuts, &QPushButton::clicked, this, &SettingsDialog::shortcutsRequested);
    m_shortcutsStatus = hint(tr("Globale Tastenkürzel werden über die Systemauswahl eingerichtet."), content);
    m_shortcutsStatus->setObjectName(QStringLiteral("settingsShortcutsStatus"));
    page->addWidget(m_shortcutsStatus);
    page->addStretch();
}

// The folder shown here is for information: the field is read-only and not connected to
// updateDirty, so it takes no part in detecting changes.
void SettingsDialog::buildArchivePage(const QString& archiveDirectory)
{
    QVBoxLayout* page = addPage(tr("Archiv"), QStringLiteral("settingsArchivePage"),
                                tr("Automatische Ablage und Anzeige deiner Aufnahmen."), int(ActionIcon::Archive));
    QWidget* content = page->parentWidget();
    addFlag(page, QString(keys::autoArchiveImages.name), QStringLiteral("settingsAutoArchiveImages"),
            tr("Neue Bilder und ihre Bearbeitungen automatisch archivieren"));
    addFlag(page, QString(keys::autoArchiveVideos.name), QStringLiteral("settingsAutoArchiveVideos"),
            tr("Neue Videoaufnahmen automatisch archivieren"));
    addFlag(page, QString(keys::archiveExpanded.name), QStringLiteral("settingsArchiveExpanded"),
            tr("Archivleiste im Editor aufgeklappt anzeigen"));
    QFormLayout* rows = form(page);
    m_archiveStripLimit = new QSpinBox(content);
    m_archiveStripLimit->setObjectName(QStringLiteral("settingsArchiveStripLimit"));
    m_archiveStripLimit->setRange(1, 200);
    rows->addRow(tr("Dateien in der Archivleiste"), m_archiveStripLimit);
    addFlag(page, QString(keys::confirmArchiveDelete.name), QStringLiteral("settingsConfirmArchiveDelete"),
            tr("Vor dem Löschen von Archivdateien nachfragen"));
    page->addSpacing(12);
    page->addWidget(new QLabel(tr("Archivordner"), content));
    auto* pathRow = new QHBoxLayout;
    m_archivePath = new QLineEdit(content);
    m_archivePath->setObjectName(QStringLiteral("settingsArchivePath"));
    m_archivePath->setReadOnly(true);
    m_archivePath->setAccessibleName(tr("Aktueller Archivordner"));
    // A relative folder is made absolute against the current directory, while an empty one stays
    // empty instead of being resolved to some path.
    m_archivePath->setText(archiveDirectory.isEmpty() ? QString() : QFileInfo(archiveDirectory).absoluteFilePath());
    pathRow->addWidget(m_archivePath, 1);
    QPushButton* open = plainButton(tr("Ordner öffnen"), QStringLiteral("settingsOpenArchiveFolder"), content);
    // Decided once while the page is built. openArchiveFolder tests the folder again on each
    // click, as it may have disappeared since.
    open->setEnabled(QFileInfo(m_archivePath->text()).isDir());
    pathRow->addWidget(open);
    page->addLayout(pathRow);
    connect(open, &QPushButton::clicked, this, &SettingsDialog::openArchiveFolder);
    page->addStretch();
}

void SettingsDialog::buildExportPage()
{
    QVBoxLayout* page = addPage(tr("Export"), QStringLiteral("settingsExportPage"),
                                tr("Voreinstellungen für den Export fertiger Bilder."), int(ActionIcon::Export));
    QWidget* content = page->parentWidget();
    QFormLayout* rows = form(page);
    m_exportFormat = comboBox(QStringLiteral("settingsExportFormat"), content);
    m_exportFormat->addItem(tr("JPEG (.jpg)"), QStringLiteral("JPEG"));
    m_exportFormat->addItem(tr("PNG (.png)"), QStringLiteral("PNG"));
    rows->addRow(tr("Standardformat"), m_exportFormat);
    page->addWidget(new QLabel(tr("Exportordner"), content));
    auto* directoryRow = new QHBoxLayout;
    m_exportDirectory = new QLineEdit(content);
    m_exportDirectory->setObjectName(QStringLiteral("settingsExportDirectory"));
    // An empty field is a valid state, meaning that no default folder is set; the placeholder
    // tells the user so.
    m_exportDirectory->setPlaceholderText(tr("Beim Export auswählen"));
    m_exportDirectory->setAccessibleName(tr("Standardordner für den Bildexport"));
    directoryRow->addWidget(m_exportDirectory, 1);
    QPushButton* browse = plainButton(tr("Auswählen …"), QStringLiteral("settingsBrowseExportDirectory"), content);
    directoryRow->addWidget(browse);
    page->addLayout(directoryRow);
    connect(browse, &QPushButton::clicked, this, &SettingsDialog::chooseExportDirectory);
    page->addWidget(hint(tr("Format und Zielordner lassen sich bei jedem Export erneut auswählen."), content));
    page->addStretch();
}

void SettingsDialog::buildAdvancedPage()
{
    QVBoxLayout* page =
        addPage(tr("Erweitert"), QStringLiteral("settingsAdvancedPage"),
                tr("Lokale Verarbeitung, Erkennungsstatus und Standardwerte."), int(ActionIcon::Adjustments));
    QWidget* content = page->parentWidget();
    page->addWidget(hint(tr("Aufnahmen, Bearbeitungen und OCR werden lokal verarbeitet. Glimmora lädt diese Inhalte "
                            "nicht in eine Cloud hoch."),
                         content));
    page->addSpacing(12);
    page->addWidget(subHeading(tr("Herkunftserkennung"), content));
    m_originStatus = hint(tr("Der aktuelle Status wurde noch nicht geprüft."), content);
    m_originStatus->setObjectName(QStringLiteral("settingsOriginStatus"));
    m_originStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    page->addWidget(m_originStatus);
    QPushButton* refresh = plainButton(tr("Erneut prüfen"), QStringLiteral("settingsRefreshOriginStatus"), content);
    page->addWidget(refresh, 0, Qt::AlignLeft);
    // The check itself happens outside the dialog, and a new result is displayed through
    // setOriginStatus. Until then the placeholder text above stays.
    connect(refresh, &QPushButton::clicked, this, &SettingsDialog::originStatusRefreshRequested);
    page->addSpacing(16);
    QPushButton* reset =
        plainButton(tr("Diese Einstellungen zurücksetzen"), QStringLiteral("settingsResetDefaults"), content);
    page->addWidget(reset, 0, Qt::AlignLeft);
    connect(reset, &QPushButton::clicked, this, &SettingsDialog::resetToDefaults);
    page->addWidget(hint(tr("Setzt die Optionen dieses Dialogs auf ihre Standardwerte. Anschließend mit Übernehmen "
                            "oder OK speichern."),
                         content));
    page->addStretch();
}

// Adds the page for the blackbox: a login check box handled like the one on the general page,
// followed by the form that the factory creates. Called only with a usable factory, as the
// constructor tests it first.
void SettingsDialog::buildBlackboxPage(const SettingsPageFactory& factory)
{
    QVBoxLayout* page = addPage(tr("Blackbox"), QStringLiteral("settingsBlackboxPage"),
                                tr("Rückblick im aktiven Fenster"), int(ActionIcon::RecentFiles));
    QWidget* content = page->parentWidget();
    QCheckBox* loginStart = addFlag(page, QString(keys::blackboxAutostart.name),
                                    QStringLiteral("settingsBlackboxAutostart"), tr("Blackbox bei der Anmeldung starten"));
    loginStart->setEnabled(m_autostartManageable);
    connect(loginStart, &QCheckBox::toggled, this, &SettingsDialog::checkPanelForLoginStart);
    // The factory may return null; the page then consists of the check box alone and
    // m_blackboxPanel stays null, so other uses of that member need the same test.
    m_blackboxPanel = factory(content);
    if (m_blackboxPanel) {
        // Clears any window type the form was created with, so that it is embedded in the page
        // rather than opened as a window of its own.
        m_blackboxPanel->setWindowFlags(Qt::Widget);
        page->addWidget(m_blackboxPanel);
        connect(m_blackboxPanel, &SettingsPageForm::valuesChanged, this, &SettingsDialog::updateDirty);
        // Starting from the form first applies the dialog's values, and the result of apply() is
        // handed back to the form.
        m_blackboxPanel->setStartCallback([this] { return apply(); });
    }
    page->addStretch();
}

void SettingsDialog::setOriginStatus(const QString& text)
{
    m_originStatus->setText(text);
}

// Works in one direction only: switching a login start on also switches the capture panel on, but
// switching it off leaves the panel alone. While m_loading is set nothing is coupled, so stored
// values appear as they are. The panel's box is sure to be in the map, since buildGeneralPage adds
// it before either login box.
void SettingsDialog::checkPanelForLoginStart(bool checked)
{
    // A login start without the background panel would start nothing visible.
    if (checked && !m_loading)
        m_flags.value(QString(keys::capturePanelEnabled.name))->setChecked(true);
}

void SettingsDialog::openArchiveFolder()
{
    const QString path = m_archivePath->text();
    // The message appears both when the folder is missing and when the desktop refuses to open it,
    // as the second test runs only if the first one passes.
    if (QFileInfo(path).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    showMessage(tr("Der Archivordner konnte nicht geöffnet werden."));
}

void SettingsDialog::chooseExportDirectory()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Exportordner auswählen"),
                                                             m_exportDirectory->text(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string and keeps the previous folder. A new folder only
    // changes the field, whose textChanged signal then leads to updateDirty.
    if (!chosen.isEmpty())
        m_exportDirectory->setText(chosen);
}

// Rebuilds the list from the devices present now and selects the given id again. The device signal
// passes the current item's id, so a missing device stays chosen across updates and is shown under
// its real name once it returns.
void SettingsDialog::refreshAudioOutputs(const QByteArray& selectedId)
{
    // Clearing and refilling would emit currentIndexChanged several times and make updateDirty see
    // passing states. The block lasts until the function returns and so covers the final selection
    // too.
    const QSignalBlocker blocker(m_audioOutput);
    m_audioOutput->clear();
    m_audioOutput->addItem(tr("Systemstandard"), QByteArray());
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    for (const QAudioDevice& device : outputs) {
        // The empty id stands for the system default in the first entry; a device without an id
        // could not be told apart from it.
        if (!device.id().isEmpty())
            m_audioOutput->addItem(device.description(), device.id());
    }
    int index = m_audioOutput->findData(selectedId);
    if (index < 0) {
        // The chosen device is gone (unplugged or from another machine): keep
        // the choice, shown as unavailable, rather than silently replacing it.
        m_audioOutput->addItem(tr("Gewähltes Gerät nicht verfügbar"), selectedId);
        // With two devices present the default is 0 and the devices are 1 and 2, so the entry for
        // a missing device gets index 3. Disabling it stops the user from picking it again after
        // choosing another, while setCurrentIndex below can still select it.
        index = m_audioOutput->count() - 1;
        if (auto* model = qobject_cast<QStandardItemModel*>(m_audioOutput->model()))
            model->item(index)->setEnabled(false);
    }
    m_audioOutput->setCurrentIndex(index);
}

// Fits the navigation to its widest title in the current font and style. The list is missing while
// the constructor has not created it yet, and a change event may arrive that early.
void SettingsDialog::updateNavigationGeometry()
{
    if (!m_navigation)
        return;
    const int h = std::max(20, QFontMetrics(m_navigation->font()).height());
    m_navigation->setIconSize(QSize(h, h));
    // Lays the rows out again before measuring, so that the width is based on the new font and
    // icon size.
    m_navigation->doItemsLayout();
    // Room for a vertical scroll bar is always included, so its appearance does not cover the
    // titles. With a widest row of 134, a spacing of 3 and a 15 pixel scroll bar the sum is 134 +
    // 6 + 15 = 155, which the minimum raises to 176; a row of 200 would give 221.
    const int width = m_navigation->sizeHintForColumn(0) + 2 * m_navigation->spacing()
        + m_navigation->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_navigation);
    m_navigation->setFixedWidth(std::max(width, minimumNavigationWidth));
}

void SettingsDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        // The list has a style sheet of its own, which keeps it from taking
        // the dialog's font by itself.
        if (m_navigation && m_navigation->font() != font())
            m_navigation->setFont(font());
        // Must follow the font assignment above, because the measurement uses the list's font and
        // not the dialog's.
        updateNavigationGeometry();
        break;
    // A new style can change the scroll bar's width as well as the text metrics, so the navigation
    // is measured again.
    case QEvent::StyleChange:
    case QEvent::ApplicationFontChange:
        updateNavigationGeometry();
        break;
    default:
        break;
    }
}

// Brings up the message line above the buttons; the label is hidden at first and takes no space in
// the layout until this is called.
void SettingsDialog::showMessage(const QString& text)
{
    m_message->setText(text);
    m_message->show();
}

} // namespace glimmora

#include "moc_settingsdialog.cpp"
