/*
 * Shows the archive's entries as a grid of cards, narrowed by a search text and one chosen row of
 * a filter tree, and offers actions on the selected cards. A change in the archive schedules a
 * reload, which fetches the listing, works out local dates, rebuilds the filter tree and then
 * refills the list. Typing or choosing another filter row only refills the list from the entries
 * already held. The entries and their dates are parallel lists, so they must be replaced together.
 * Selection, current card, scroll position and collapsed rows are carried across a rebuild by id
 * or key, because the items themselves are destroyed. Opening is left to whoever receives the
 * signals.
 */
#include "archive/capturearchivedialog.h"

#include "archive/archivepreview.h"
#include "archive/archivetags.h"
#include "archive/archiveviews_p.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>

namespace glimmora {

namespace {

// The cards keep the entry id in Qt::UserRole, so their extra roles start one above it. The filter
// tree uses the same role numbers differently: there Qt::UserRole holds the filter kind and
// Qt::UserRole + 1 its value.
constexpr int KindRole = Qt::UserRole + 1;
constexpr int BytesRole = Qt::UserRole + 2;

// A tool button shows only its icon by default, so the text reaches the user through the tool tip
// and the accessible name. The style's standard icon steps in when the icon theme lacks the named
// one. The parent owns the button.
QToolButton* actionButton(QWidget* parent, const QString& objectName, const QString& text,
                          const QString& themeIcon, QStyle::StandardPixmap fallback)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setIcon(QIcon::fromTheme(themeIcon, parent->style()->standardIcon(fallback)));
    button->setIconSize(QSize(20, 20));
    button->setAutoRaise(true);
    return button;
}

// Plain text is forced because the status label made here also shows error texts, and a QLabel
// would otherwise guess whether a text is markup.
QLabel* roleLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString formattedSize(qint64 bytes)
{
    // Uses the default locale and two decimals with binary units: 1536 bytes become "1.50 KiB" in
    // an English locale.
    return QLocale().formattedDataSize(bytes, 2);
}

// Texts that come from captured windows and pages never count as markup.
QString plainToolTip(const QString& text)
{
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

// Identifies a filter row across rebuilds, when the item pointers no longer hold. Kind and value
// are both needed: the year 2024 gives "year", a line break and "2024", while the row for untagged
// entries is "tag" with an empty value and so stays apart from the group row "tagGroup".
QString filterKey(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toString() + QLatin1Char('\n')
        + item->data(0, Qt::UserRole + 1).toString();
}

// A card of the list. Its tool tip is made when it is first asked for: a
// refresh makes a card for every entry, but only a few are ever pointed at.
class ArchiveCard : public QListWidgetItem {
public:
    // Copies what the tool tip needs, so a card does not depend on the entry list, which a reload
    // replaces while the old cards still exist.
    ArchiveCard(const QIcon& icon, const CaptureArchiveEntry& entry)
        : QListWidgetItem(icon, entry.label)
        , m_kind(entry.kind)
        , m_bytes(entry.storageBytes)
        , m_tags(entry.tags)
    {
        setData(Qt::UserRole, entry.id);
        setData(KindRole, entry.kind);
        setData(BytesRole, entry.storageBytes);
    }

    // Serves the tool tip from the cache and leaves every other role to the base class. That
    // includes the display role behind text(), so calling text() while the tip is being built does
    // not come back into this branch.
    QVariant data(int role) const override
    {
        if (role != Qt::ToolTipRole)
            return QListWidgetItem::data(role);
        // A null string means "not built yet". The built text always holds separators and line
        // breaks, so it is never null and is built once per card; a changed entry gets its new tip
        // through a new card.
        if (m_toolTip.isNull()) {
            // The card is no QObject and has no tr() of its own, so it names the dialog's
            // translation context by hand.
            const char* const context = "glimmora::CaptureArchiveDialog";
            const QString kind = m_kind == CaptureArchiveEntry::Video
                ? QCoreApplication::translate(context, "Video")
                : QCoreApplication::translate(context, "Bild");
            // The values are passed in a single arg() call, which fills all places in one pass.
            // With chained calls, a label that happens to contain "%3" would have a later value
            // put into it.
            m_toolTip = plainToolTip(QCoreApplication::translate(context, "%1 · %2\n%3\n%4")
                                         .arg(kind, text(), formattedSize(m_bytes),
                                              m_tags.join(QStringLiteral(", "))));
        }
        return m_toolTip;
    }

private:
    int m_kind;
    qint64 m_bytes;
    QStringList m_tags;
    mutable QString m_toolTip;
};

// Visits each item before its children, from top to bottom, with a stack of its own instead of
// recursion. Items are pushed in reverse so that the first one is popped first. The visitor must
// not delete the item, because its children are read afterwards.
template <typename Visit>
void forEachItem(QTreeWidget* tree, Visit visit)
{
    QList<QTreeWidgetItem*> stack;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        stack.append(tree->topLevelItem(i));
    while (!stack.isEmpty()) {
        QTreeWidgetItem* item = stack.takeLast();
        visit(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.append(item->child(i));
    }
}

// Shifts the time by the zone offset and counts whole days since 1970-01-01. At 23:30 UTC on that
// day with an offset of 3600, 84600 + 3600 = 88200 seconds give day 1, so the date is 1970-01-02.
QDate dateAtOffset(const QDateTime& utc, int offsetSeconds)
{
    const qint64 seconds = utc.toSecsSinceEpoch() + offsetSeconds;
    // Integer division rounds towards zero, which would put times shortly before 1970 on the wrong
    // day, so negative values are rounded down by hand: -1 gives -(86400 / 86400) = -1, which is
    // 1969-12-31, and -86400 also gives -1.
    const qint64 days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    return QDate(1970, 1, 1).addDays(days);
}

// The local calendar date of every entry, in the listing's order. Asking the
// system for local time costs microseconds per call, and a large archive
// asks thousands of times per refresh; between two changes of the zone's
// offset one offset serves every entry. The zone's own answer is checked
// against local time at both ends and used only when they agree.
QList<QDate> localDatesOf(const QList<CaptureArchiveEntry>& entries)
{
    // Starts with null dates, one for each entry. Entries without a valid time keep theirs, and
    // callers test isValid() before they use a date.
    QList<QDate> dates(entries.size());
    qsizetype newest = -1;
    qsizetype oldest = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).created.isValid())
            continue;
        // The listing is expected newest first, so the first valid time is taken as the newest and
        // the last valid one as the oldest. The order is checked below before anything relies on
        // it.
        if (newest < 0)
            newest = i;
        oldest = i;
    }
    if (newest < 0)
        return dates;
    const QDateTime first = entries.at(oldest).created;
    const QDateTime last = entries.at(newest).created;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Reads the list backwards, where the times must not fall. The walk below moves through the
    // offset changes in one direction only, so a listing in another order has to take the slow
    // path. An entry without a valid time compares as equal to its neighbours.
    const bool ordered = std::is_sorted(entries.crbegin(), entries.crend(),
                                        [](const CaptureArchiveEntry& a, const CaptureArchiveEntry& b) {
                                            return a.created.isValid() && b.created.isValid()
                                                && a.created < b.created;
                                        });
    if (zone.isValid() && zone.hasTransitions() && ordered) {
        const QTimeZone::OffsetDataList changes = zone.transitions(first, last);
        int offset = zone.offsetFromUtc(first);
        qsizetype next = 0;
        // Runs from the oldest entry to the newest while next moves through the zone's changes, so
        // each change is passed once for the whole list.
        for (qsizetype i = oldest; i >= 0; --i) {
            const QDateTime& created = entries.at(i).created;
            if (!created.isValid())
                continue;
            // A change applies from its own instant on, hence "<=": an entry made exactly when the
            // offset goes from 3600 to 7200 already gets 7200. The loop may pass several changes
            // when no entry lies between them.
            while (next < changes.size() && changes.at(next).atUtc <= created)
                offset = changes.at(next++).offsetFromUtc;
            dates[i] = dateAtOffset(created, offset);
        }
        if (dates.at(oldest) == first.toLocalTime().date() && dates.at(newest) == last.toLocalTime().date())
            return dates;
    }
    // Reached when the zone has no usable changes, the order does not fit or the check at the ends
    // failed. It overwrites the date of every entry with a valid time, so nothing from a rejected
    // fast pass remains.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).created.isValid())
            dates[i] = entries.at(i).created.toLocalTime().date();
    }
    return dates;
}

// "yyyy-MM" of a month.
QString monthKey(int year, int month)
{
    // The filter tree stores this text and passesFilter compares with it, so both must build it
    // here. The month is padded to two digits: 2024 and 3 give "2024-03".
    return QString::number(year) + QLatin1Char('-') + QString::number(month).rightJustified(2, QLatin1Char('0'));
}

// Decides whether an entry belongs under the chosen filter row. The kinds must match the strings
// that rebuildFilters puts into the tree. Entries without a valid date fall under no year or
// month.
bool passesFilter(const CaptureArchiveEntry& entry, const QDate& localDate, const QString& kind,
                  const QString& value)
{
    if (kind == QLatin1String("image"))
        return entry.kind == CaptureArchiveEntry::Image;
    if (kind == QLatin1String("video"))
        return entry.kind == CaptureArchiveEntry::Video;
    if (kind == QLatin1String("step"))
        return entry.stepCapture;
    if (kind == QLatin1String("year"))
        return localDate.isValid() && QString::number(localDate.year()) == value;
    if (kind == QLatin1String("month"))
        return localDate.isValid() && monthKey(localDate.year(), localDate.month()) == value;
    // An empty value is a real choice here and for websites: it selects the entries for which none
    // was recorded.
    if (kind == QLatin1String("application"))
        return entry.application == value;
    if (kind == QLatin1String("website"))
        return entry.website == value;
    // The row for untagged entries has the kind "tag" with an empty value, so the empty value is
    // tested first instead of being looked up as a tag.
    if (kind == QLatin1String("tag"))
        return value.isEmpty() ? entry.tags.isEmpty() : entry.tags.contains(value);
    // "all" and the group rows for applications, websites and tags end here, so choosing a group
    // heading shows the whole archive.
    return true;
}

} // namespace

CaptureArchiveDialog::CaptureArchiveDialog(CaptureArchive& archive, QWidget* parent)
    : QWidget(parent)
    , m_archive(archive)
{
    setObjectName(QStringLiteral("archiveWorkspace"));
    setAttribute(Qt::WA_StyledBackground);
    resize(880, 600);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 10);
    page->setSpacing(12);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("archiveWorkspaceHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    QToolButton* back = actionButton(header, QStringLiteral("archiveBack"), tr("Zurück zum Editor"),
                                     QStringLiteral("go-previous"), QStyle::SP_ArrowBack);
    back->setToolTip(tr("Zur bisherigen Bearbeitung zurückkehren. Dokument und Rückgängig-Verlauf "
                        "bleiben erhalten."));
    m_openButton = actionButton(header, QStringLiteral("captureArchiveOpen"), tr("Im Editor öffnen"),
                                QStringLiteral("document-open"), QStyle::SP_DialogOpenButton);
    m_openButton->setToolTip(tr("Die ausgewählte Aufnahme im Editor öffnen (Enter)."));
    m_propertiesButton = actionButton(header, QStringLiteral("archiveProperties"), tr("Eigenschaften"),
                                      QStringLiteral("document-properties"), QStyle::SP_FileDialogDetailedView);
    m_propertiesButton->setToolTip(
        tr("Datum, Dateigröße und verfügbare Herkunft der ausgewählten Aufnahme anzeigen."));
    m_tagsButton = actionButton(header, QStringLiteral("archiveTags"), tr("Tags bearbeiten"), QStringLiteral("tag"),
                                QStyle::SP_FileDialogListView);
    m_tagsButton->setToolTip(
        tr("Vorhandene Tags auswählen oder neue Tags für die ausgewählten Aufnahmen anlegen."));
    m_openWithButton = actionButton(header, QStringLiteral("archiveOpenWith"), tr("Öffnen mit …"),
                                    QStringLiteral("system-run"), QStyle::SP_DesktopIcon);
    m_openWithButton->setToolTip(tr("Eine Arbeitskopie der ausgewählten Aufnahmen mit einer anderen "
                                    "Anwendung öffnen. Die Archivoriginale bleiben erhalten."));
    m_deleteButton = actionButton(header, QStringLiteral("captureArchiveDelete"), tr("Auswahl löschen"),
                                  QStringLiteral("edit-delete"), QStyle::SP_TrashIcon);
    m_deleteButton->setToolTip(tr("Die ausgewählten Dateien aus dem Glimmora-Archiv löschen (Entf). "
                                  "Externe Originaldateien bleiben erhalten."));
    headerLayout->addWidget(back);
    headerLayout->addWidget(roleLabel(tr("Archiv"), "propertyHeading", header));
    headerLayout->addStretch();
    for (QToolButton* button : {m_openButton, m_propertiesButton, m_tagsButton, m_openWithButton, m_deleteButton})
        headerLayout->addWidget(button);
    page->addWidget(header);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("captureArchiveList"));
    m_list->setAccessibleName(tr("Archivierte Bilder und Videos"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(240, 160));
    m_list->setGridSize(QSize(264, 212));
    m_list->setSpacing(0);
    m_list->setItemDelegate(new ArchiveCardDelegate(m_list));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setFrameShape(QFrame::NoFrame);
    // Every card has one size, so the list lays them out without asking
    // each for its size hint.
    m_list->setUniformItemSizes(true);
    page->addWidget(m_list, 1);

    m_status = roleLabel(QString(), "muted", this);
    m_status->setObjectName(QStringLiteral("archiveWorkspaceStatus"));
    m_status->setWordWrap(true);
    page->addWidget(m_status);

    // The panel is a child of this widget but is put into no layout here. Without the hide() it
    // would appear on top of the page as soon as the page is shown.
    m_filterPanel = new QWidget(this);
    m_filterPanel->setObjectName(QStringLiteral("archiveFilters"));
    m_filterPanel->setAttribute(Qt::WA_StyledBackground);
    m_filterPanel->hide();
    auto* filters = new QVBoxLayout(m_filterPanel);
    filters->setContentsMargins(16, 18, 16, 14);
    filters->addWidget(roleLabel(tr("Archiv filtern"), "propertyHeading", m_filterPanel));
    m_search = new QLineEdit(m_filterPanel);
    m_search->setObjectName(QStringLiteral("archiveSearch"));
    m_search->setPlaceholderText(tr("Archiv durchsuchen …"));
    m_search->setAccessibleName(tr("Archiv durchsuchen"));
    m_search->setClearButtonEnabled(true);
    filters->addWidget(m_search);
    m_filterTree = new QTreeWidget(m_filterPanel);
    m_filterTree->setObjectName(QStringLiteral("archiveFilterTree"));
    m_filterTree->setAccessibleName(tr("Archivfilter"));
    m_filterTree->setColumnCount(2);
    m_filterTree->setHeaderHidden(true);
    m_filterTree->header()->setStretchLastSection(false);
    m_filterTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_filterTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_filterTree->setIndentation(14);
    m_filterTree->setFrameShape(QFrame::NoFrame);
    m_filterTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filterTree->setSelectionMode(QAbstractItemView::SingleSelection);
    filters->addWidget(m_filterTree, 1);
    QLabel* hint = roleLabel(tr("Strg / Umschalt: mehrere wählen\nDoppelklick: im Editor öffnen"), "muted",
                             m_filterPanel);
    hint->setWordWrap(true);
    filters->addWidget(hint);

    connect(back, &QToolButton::clicked, this, &CaptureArchiveDialog::backRequested);
    connect(m_search, &QLineEdit::textChanged, this, &CaptureArchiveDialog::refreshList);
    // Keeps the choice as kind and value rather than as an item, because rebuildFilters deletes
    // the items and finds the row again from these two. The current item can be null, in which
    // case the last choice stays.
    connect(m_filterTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!current)
            return;
        m_filterKind = current->data(0, Qt::UserRole).toString();
        m_filterValue = current->data(0, Qt::UserRole + 1).toString();
        refreshList();
    });
    connect(m_openButton, &QToolButton::clicked, this, &CaptureArchiveDialog::openSelected);
    connect(m_deleteButton, &QToolButton::clicked, this, &CaptureArchiveDialog::removeSelected);
    connect(m_propertiesButton, &QToolButton::clicked, this, &CaptureArchiveDialog::showProperties);
    connect(m_tagsButton, &QToolButton::clicked, this, &CaptureArchiveDialog::editTags);
    connect(m_openWithButton, &QToolButton::clicked, this, &CaptureArchiveDialog::openWith);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &CaptureArchiveDialog::openSelected);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CaptureArchiveDialog::updateSelection);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &CaptureArchiveDialog::showContextMenu);
    connect(&archive, &CaptureArchive::entriesChanged, this, &CaptureArchiveDialog::scheduleRefresh);
    // A change between busy and idle alters no entry, but the reload ends in updateSelection,
    // which sets the buttons and the status line for the new state.
    connect(&archive, &CaptureArchive::idleChanged, this, &CaptureArchiveDialog::scheduleRefresh);
    connect(&archive, &CaptureArchive::failed, this,
            [this](const QString&, int, const QString& error) { m_status->setText(error); });

    // Mouse events of an item view arrive at its viewport, not at the list itself. The filter
    // installed last runs first, so this one sees them before the list handles them.
    m_list->viewport()->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* remove = new QShortcut(QKeySequence::Delete, m_list);
    // Limits the key to the list and its children. Delete or Enter typed into the search field
    // therefore neither removes nor opens an entry.
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &CaptureArchiveDialog::removeSelected);
    // Return and the Enter key of the number pad are different keys in Qt, so each needs a
    // shortcut.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* open = new QShortcut(QKeySequence(key), m_list);
        open->setContext(Qt::WidgetWithChildrenShortcut);
        connect(open, &QShortcut::activated, this, &CaptureArchiveDialog::openSelected);
    }
    // Must come last, since it fills the list and tree and sets the buttons, all of which have to
    // exist. The selectionChanged it emits comes too early for outside listeners, which can
    // connect only after construction.
    refresh();
}

CaptureArchiveDialog::~CaptureArchiveDialog() = default;

QStringList CaptureArchiveDialog::selectedEntryIds() const
{
    return archive_views::itemIds(m_list->selectedItems());
}

void CaptureArchiveDialog::scheduleRefresh()
{
    // The helper gets the address of the pending flag, and reload clears that flag as its first
    // step, however the reload was started.
    archive_views::scheduleRefresh(this, &m_refreshPending, [this] { reload(true); });
}

void CaptureArchiveDialog::refresh()
{
    reload(false);
}

// The order matters: the dates are computed from the new entries, rebuildFilters counts both and
// may reset a filter that no longer exists, and refreshList then applies the final filter. The
// tree's signals are blocked during the rebuild, so the list has to be refilled explicitly.
void CaptureArchiveDialog::reload(bool shareListing)
{
    m_refreshPending = false;
    m_entries = archive_views::listing(m_archive, shareListing);
    m_localDates = localDatesOf(m_entries);
    rebuildFilters();
    refreshList();
}

void CaptureArchiveDialog::rebuildFilters()
{
    // Clearing the tree and setting its current row would otherwise run the currentItemChanged
    // handler and refill the list halfway through the rebuild.
    const QSignalBlocker blocker(m_filterTree);
    // Collapsed rows are remembered rather than expanded ones, so rows that are new, and all rows
    // of the first build, start open. This has to be read before clear() deletes the items.
    QSet<QString> collapsed;
    forEachItem(m_filterTree, [&](QTreeWidgetItem* item) {
        if (item->childCount() > 0 && !item->isExpanded())
            collapsed.insert(filterKey(item));
    });
    m_filterTree->clear();

    int images = 0;
    int videos = 0;
    int steps = 0;
    int untagged = 0;
    std::map<int, int, std::greater<>> years;  // newest first
    std::map<int, int, std::greater<>> months; // year * 100 + month, newest first
    QMap<QString, int> applications;
    QMap<QString, int> websites;
    QMap<QString, int> tags;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const CaptureArchiveEntry& entry = m_entries.at(i);
        ++(entry.kind == CaptureArchiveEntry::Video ? videos : images);
        if (entry.stepCapture)
            ++steps;
        const QDate date = m_localDates.at(i);
        if (date.isValid()) {
            ++years[date.year()];
            // Year and month share one number so that they sort together: March 2024 becomes
            // 202403, from which / 100 gives back 2024 and % 100 gives 3.
            ++months[date.year() * 100 + date.month()];
        }
        // Entries without an application are counted under the empty key, which sorts first and is
        // labelled "Nicht erfasst" below. Websites work the same way.
        ++applications[entry.application];
        ++websites[entry.website];
        if (entry.tags.isEmpty())
            ++untagged;
        // An entry counts once under each of its tags, so the numbers of the tag rows can add up
        // to more than the number of entries.
        for (const QString& tag : entry.tags)
            ++tags[tag];
    }

    QTreeWidgetItem* match = nullptr;
    // Creates a row, hands it to its parent or to the tree, which then owns it, and remembers the
    // first row that equals the current filter. A null and an empty string compare equal, so rows
    // given {} match a cleared filter value.
    const auto add = [&](QTreeWidgetItem* parent, const QString& label, int count, const QString& kind,
                         const QString& value) {
        auto* item = new QTreeWidgetItem({label, QString::number(count)});
        item->setData(0, Qt::UserRole, kind);
        item->setData(0, Qt::UserRole + 1, value);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, plainToolTip(label));
        if (parent)
            parent->addChild(item);
        else
            m_filterTree->addTopLevelItem(item);
        if (!match && kind == m_filterKind && value == m_filterValue)
            match = item;
        return item;
    };
    const int all = int(m_entries.size());
    add(nullptr, tr("Alle Dateien"), all, QStringLiteral("all"), {});
    add(nullptr, tr("Nur Bilder"), images, QStringLiteral("image"), {});
    add(nullptr, tr("Nur Videos"), videos, QStringLiteral("video"), {});
    QTreeWidgetItem* step = add(nullptr, tr("Schrittfolgen"), steps, QStringLiteral("step"), {});
    for (const auto& [year, count] : years) {
        const QString yearText = QString::number(year);
        QTreeWidgetItem* yearItem = add(nullptr, yearText, count, QStringLiteral("year"), yearText);
        for (const auto& [key, monthCount] : months) {
            if (key / 100 == year)
                add(yearItem, QLocale().standaloneMonthName(key % 100), monthCount, QStringLiteral("month"),
                    monthKey(year, key % 100));
        }
    }
    const auto addGroup = [&](const QString& label, const QString& groupKind, const QString& childKind,
                              const QMap<QString, int>& counts) {
        // A group row shows the total of all entries because choosing it filters nothing out.
        QTreeWidgetItem* group = add(nullptr, label, all, groupKind, {});
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            add(group, it.key().isEmpty() ? tr("Nicht erfasst") : it.key(), it.value(), childKind, it.key());
    };
    addGroup(tr("Anwendungen"), QStringLiteral("applicationGroup"), QStringLiteral("application"), applications);
    addGroup(tr("Websites"), QStringLiteral("websiteGroup"), QStringLiteral("website"), websites);
    QTreeWidgetItem* tagGroup = add(nullptr, tr("Tags"), all, QStringLiteral("tagGroup"), {});
    add(tagGroup, tr("Ohne Tags"), untagged, QStringLiteral("tag"), {});
    for (auto it = tags.cbegin(); it != tags.cend(); ++it)
        add(tagGroup, it.key(), it.value(), QStringLiteral("tag"), it.key());

    if (steps > 0) {
        step->setFlags(step->flags() | Qt::ItemIsEnabled);
        step->setToolTip(0, plainToolTip(tr("Nur als Schrittfolge gekennzeichnete Aufnahmen; nummerierte "
                                            "Bildmarkierungen allein sind keine Schrittfolge.")));
    } else {
        // Without the enabled flag the row stays visible with its count of 0, but the user cannot
        // choose it.
        step->setFlags(step->flags() & ~Qt::ItemIsEnabled);
        step->setToolTip(0, plainToolTip(tr("Schrittfolgen werden derzeit nicht automatisch erfasst.")));
    }

    // Expansion is set only when the tree is complete, because it is a state of the view and an
    // item must already be in the tree to have it.
    forEachItem(m_filterTree, [&](QTreeWidgetItem* item) {
        if (!collapsed.contains(filterKey(item)))
            item->setExpanded(true);
    });
    // The chosen row can vanish, for example when the last entry with that tag is deleted. The
    // filter then falls back to "all", whose row must remain the first one added for
    // topLevelItem(0) to find it.
    if (!match) {
        m_filterKind = QStringLiteral("all");
        m_filterValue.clear();
        match = m_filterTree->topLevelItem(0);
    }
    m_filterTree->setCurrentItem(match);
}

// Rebuilds the cards from the entries in memory without asking the archive again. Selected entries
// that the new filter or search hides lose their selection, as only cards that are created can be
// selected again.
void CaptureArchiveDialog::refreshList()
{
    const QStringList selected = selectedEntryIds();
    const QSet<QString> selectedSet(selected.cbegin(), selected.cend());
    const QListWidgetItem* currentItem = m_list->currentItem();
    const QString currentId = currentItem ? currentItem->data(Qt::UserRole).toString() : QString();
    const int scroll = m_list->verticalScrollBar()->value();
    {
        // Stops itemSelectionChanged from running updateSelection for each card that is removed or
        // selected. The block ends with this scope, and updateSelection is called once afterwards.
        const QSignalBlocker blocker(m_list);
        m_list->clear();

        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QStringList terms = m_search->text().trimmed().split(blanks, Qt::SkipEmptyParts);
        QListWidgetItem* current = nullptr;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const CaptureArchiveEntry& entry = m_entries.at(i);
            const QDate date = m_localDates.at(i);
            if (!terms.isEmpty()) {
                // Every term must occur somewhere in these joined fields, ignoring case. "foto
                // 03.2024" finds an entry labelled "Foto" from 15.03.2024. Terms contain no
                // blanks, so none can match across the blank between two fields.
                const QString haystack = QStringList{entry.label, entry.tags.join(QLatin1Char(' ')),
                                                     entry.application, entry.website,
                                                     date.toString(QStringLiteral("dd.MM.yyyy"))}
                                             .join(QLatin1Char(' '));
                const bool found = std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) {
                    return haystack.contains(term, Qt::CaseInsensitive);
                });
                if (!found)
                    continue;
            }
            if (!passesFilter(entry, date, m_filterKind, m_filterValue))
                continue;

            auto* item = new ArchiveCard(archiveMediaIcon(entry, style(), m_list->viewport()), entry);
            m_list->addItem(item);
            // Selecting works only after addItem, because the selection belongs to the list. While
            // m_selectFirstPending is set, the first card to pass the filters is selected too; the
            // count is 1 just after that card was added.
            if (selectedSet.contains(entry.id) || (m_selectFirstPending && m_list->count() == 1))
                item->setSelected(true);
            if (!currentId.isEmpty() && entry.id == currentId)
                current = item;
        }
        // NoUpdate moves only the current card, the starting point for the keyboard, and leaves
        // the restored selection alone. With the default behaviour a multiple selection would be
        // replaced by this one card.
        if (current)
            m_list->setCurrentItem(current, QItemSelectionModel::NoUpdate);
        else if (m_list->count() > 0)
            m_list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        // Comes after the current card is set, since that can scroll the list. The scroll bar
        // limits the value to its range if the list has become shorter.
        m_list->verticalScrollBar()->setValue(scroll);
    }
    // With an empty list the wish stays pending, so the first card that appears in a later refresh
    // still gets selected.
    if (m_list->count() > 0)
        m_selectFirstPending = false;
    updateSelection();
}

// The one place that decides which actions are available; the context menu copies its states from
// these buttons. It runs on selection changes and after every refill, and emits selectionChanged
// even when the number is the same.
void CaptureArchiveDialog::updateSelection()
{
    const int selected = int(m_list->selectedItems().size());
    const bool busy = m_archive.isBusy();
    m_openButton->setEnabled(selected == 1);
    m_propertiesButton->setEnabled(selected > 0);
    for (QToolButton* button : {m_tagsButton, m_openWithButton, m_deleteButton})
        button->setEnabled(selected > 0 && !busy);

    // The first case that applies wins: an error of the archive hides the busy notice, which hides
    // the notes on an empty archive or an empty filter result. A text that another method put into
    // the status line lasts until the next call.
    const QString error = m_archive.lastError();
    if (!error.isEmpty())
        m_status->setText(error);
    else if (busy)
        m_status->setText(tr("Aufnahme wird gespeichert …"));
    else if (m_entries.isEmpty())
        m_status->setText(tr("Noch keine Aufnahmen im Archiv."));
    else if (m_list->count() == 0)
        m_status->setText(tr("Keine Dateien für diesen Filter gefunden."));
    else
        m_status->setText(tr("%1 von %2 Dateien · Strg/Umschalt für Mehrfachauswahl")
                              .arg(m_list->count())
                              .arg(m_entries.size()));
    Q_EMIT selectionChanged(selected);
}

void CaptureArchiveDialog::openSelected()
{
    const QStringList ids = selectedEntryIds();
    // Double clicks and the Enter shortcuts arrive here without passing the button, so its rule of
    // exactly one selected entry is checked again.
    if (ids.size() != 1)
        return;
    const QString path = m_archive.projectPath(ids.first());
    // The listing can be older than the archive, so the path is asked for now and must lead back
    // to an entry before it is passed on. Otherwise the user gets a message and no signal is sent.
    if (!path.isEmpty() && !m_archive.entryIdForPath(path).isEmpty()) {
        Q_EMIT openRequested(path);
        return;
    }
    m_status->setText(tr("Diese Aufnahme ist nicht mehr sicher verfügbar."));
}

void CaptureArchiveDialog::openWith()
{
    const QStringList ids = selectedEntryIds();
    if (ids.isEmpty() || m_archive.isBusy())
        return;
    Q_EMIT openWithRequested(ids);
}

void CaptureArchiveDialog::editTags()
{
    editArchiveTags(m_archive, selectedEntryIds(), this);
}

void CaptureArchiveDialog::removeSelected()
{
    QString errors;
    // The status line changes only if the helper returns true and also left an error text. If it
    // returns false, the text stays as it was.
    if (archive_views::removeEntries(m_archive, selectedEntryIds(), this, &errors) && !errors.isEmpty())
        m_status->setText(errors);
}

void CaptureArchiveDialog::showProperties()
{
    const QStringList ids = selectedEntryIds();
    if (ids.isEmpty())
        return;
    const QSet<QString> chosen(ids.cbegin(), ids.cend());
    // The total is added up from the selected cards, while the details below come from m_entries.
    // The blocks therefore follow the order of the listing, not the order in which the cards were
    // selected.
    qint64 bytes = 0;
    for (const QListWidgetItem* item : m_list->selectedItems())
        bytes += item->data(BytesRole).toLongLong();

    QStringList blocks;
    const QLocale locale;
    for (const CaptureArchiveEntry& entry : std::as_const(m_entries)) {
        if (!chosen.contains(entry.id))
            continue;
        const bool video = entry.kind == CaptureArchiveEntry::Video;
        // As in the tool tip, one arg() call fills all places, so percent signs in labels, paths
        // or tags are not taken for places. For a video the media file is named, for an image the
        // project path.
        QString block = tr("%1\nTyp: %2\nErstellt: %3\nSpeicherbedarf: %4\nDatei: %5\nTags: %6\n"
                           "Anwendung: %7\nWebsite: %8")
                            .arg(entry.label, video ? tr("Video") : tr("Bildprojekt"),
                                 locale.toString(entry.created.toLocalTime(), QLocale::LongFormat),
                                 formattedSize(entry.storageBytes), video ? entry.mediaPath : entry.path,
                                 entry.tags.isEmpty() ? tr("Keine") : entry.tags.join(QStringLiteral(", ")),
                                 entry.application.isEmpty() ? tr("Nicht erfasst") : entry.application,
                                 entry.website.isEmpty() ? tr("Nicht erfasst") : entry.website);
        // One decimal with a point, whatever the locale.
        if (video)
            block += tr("\nDauer: %1 s").arg(QString::number(double(entry.durationMs) / 1000.0, 'f', 1));
        blocks.append(block);
    }

    // The dialog lives on the stack and is gone when exec() returns. exec() runs an event loop in
    // which a scheduled refresh may replace entries and cards, so all texts are collected
    // beforehand.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("archivePropertiesDialog"));
    dialog.setWindowTitle(tr("Dateieigenschaften"));
    dialog.resize(600, 420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* summary = new QLabel(tr("%1 Dateien · %2 im Archiv").arg(ids.size()).arg(formattedSize(bytes)), &dialog);
    summary->setTextFormat(Qt::PlainText);
    layout->addWidget(summary);
    auto* text = new QTextEdit(&dialog);
    text->setReadOnly(true);
    text->setPlainText(blocks.join(QStringLiteral("\n\n")));
    layout->addWidget(text, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // A Close button has the reject role, so the button box reports it through rejected rather
    // than accepted.
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

void CaptureArchiveDialog::showContextMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_list->itemAt(pos);
    if (!item)
        return;
    // The menu acts on the selection, so a card outside it becomes the only selected one first. A
    // card that is already selected leaves a multiple selection intact.
    if (!item->isSelected()) {
        m_list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("archiveContextMenu"));
    QAction* open = menu.addAction(m_openButton->icon(), tr("Im Editor öffnen"));
    open->setEnabled(m_openButton->isEnabled());
    QAction* openWith = menu.addAction(m_openWithButton->icon(), tr("Öffnen mit …"));
    openWith->setEnabled(m_openWithButton->isEnabled());
    menu.addSeparator();
    QAction* properties = menu.addAction(m_propertiesButton->icon(), tr("Eigenschaften"));
    // Properties need no enabled state of their own, because at this point the clicked card is
    // selected.
    QAction* tags = menu.addAction(m_tagsButton->icon(), tr("Tags bearbeiten …"));
    tags->setEnabled(m_tagsButton->isEnabled());
    menu.addSeparator();
    QAction* remove = menu.addAction(m_deleteButton->icon(),
                                     tr("Ausgewählte löschen (%1)").arg(selectedEntryIds().size()));
    remove->setEnabled(m_deleteButton->isEnabled());

    // The position is relative to the viewport, as for itemAt above. exec() returns null when the
    // menu is dismissed, which equals none of the actions. The ids are read after the choice, so a
    // command gets the selection as it is then.
    QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(pos));
    if (chosen == open)
        openSelected();
    else if (chosen == openWith)
        Q_EMIT openWithRequested(selectedEntryIds());
    else if (chosen == properties)
        showProperties();
    else if (chosen == tags)
        editTags();
    else if (chosen == remove)
        removeSelected();
}

bool CaptureArchiveDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    // Returning true swallows the event, so the list never sees it and no itemDoubleClicked
    // follows that would open an entry.
    if (archive_views::isModifiedDoubleClick(event))
        return true;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            if (QListWidgetItem* item = m_list->itemAt(mouse->position().toPoint())) {
                // A right click keeps a multiple selection for the menu.
                if (!item->isSelected())
                    m_list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
                // Keeps the press from the list, which could otherwise change the selection before
                // the menu opens. The context menu is requested by a separate event and still
                // appears. Right clicks beside the cards are passed on as usual.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace glimmora

#include "moc_capturearchivedialog.cpp"
