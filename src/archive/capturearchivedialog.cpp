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

constexpr int KindRole = Qt::UserRole + 1;
constexpr int BytesRole = Qt::UserRole + 2;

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

QLabel* roleLabel(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString formattedSize(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 2);
}

// Texts that come from captured windows and pages never count as markup.
QString plainToolTip(const QString& text)
{
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString filterKey(const QTreeWidgetItem* item)
{
    return item->data(0, Qt::UserRole).toString() + QLatin1Char('\n')
        + item->data(0, Qt::UserRole + 1).toString();
}

// A card of the list. Its tool tip is made when it is first asked for: a
// refresh makes a card for every entry, but only a few are ever pointed at.
class ArchiveCard : public QListWidgetItem {
public:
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

    QVariant data(int role) const override
    {
        if (role != Qt::ToolTipRole)
            return QListWidgetItem::data(role);
        if (m_toolTip.isNull()) {
            const char* const context = "glimmora::CaptureArchiveDialog";
            const QString kind = m_kind == CaptureArchiveEntry::Video
                ? QCoreApplication::translate(context, "Video")
                : QCoreApplication::translate(context, "Bild");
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

QDate dateAtOffset(const QDateTime& utc, int offsetSeconds)
{
    const qint64 seconds = utc.toSecsSinceEpoch() + offsetSeconds;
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
    QList<QDate> dates(entries.size());
    qsizetype newest = -1;
    qsizetype oldest = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).created.isValid())
            continue;
        if (newest < 0)
            newest = i;
        oldest = i;
    }
    if (newest < 0)
        return dates;
    const QDateTime first = entries.at(oldest).created;
    const QDateTime last = entries.at(newest).created;
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const bool ordered = std::is_sorted(entries.crbegin(), entries.crend(),
                                        [](const CaptureArchiveEntry& a, const CaptureArchiveEntry& b) {
                                            return a.created.isValid() && b.created.isValid()
                                                && a.created < b.created;
                                        });
    if (zone.isValid() && zone.hasTransitions() && ordered) {
        const QTimeZone::OffsetDataList changes = zone.transitions(first, last);
        int offset = zone.offsetFromUtc(first);
        qsizetype next = 0;
        for (qsizetype i = oldest; i >= 0; --i) {
            const QDateTime& created = entries.at(i).created;
            if (!created.isValid())
                continue;
            while (next < changes.size() && changes.at(next).atUtc <= created)
                offset = changes.at(next++).offsetFromUtc;
            dates[i] = dateAtOffset(created, offset);
        }
        if (dates.at(oldest) == first.toLocalTime().date() && dates.at(newest) == last.toLocalTime().date())
            return dates;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).created.isValid())
            dates[i] = entries.at(i).created.toLocalTime().date();
    }
    return dates;
}

// "yyyy-MM" of a month.
QString monthKey(int year, int month)
{
    return QString::number(year) + QLatin1Char('-') + QString::number(month).rightJustified(2, QLatin1Char('0'));
}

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
    if (kind == QLatin1String("application"))
        return entry.application == value;
    if (kind == QLatin1String("website"))
        return entry.website == value;
    if (kind == QLatin1String("tag"))
        return value.isEmpty() ? entry.tags.isEmpty() : entry.tags.contains(value);
    return true;
}

} // namespace

CaptureArchiveDialog::CaptureArchiveDialog(CaptureArchive& archive, QWidget* parent)
    : QWidget(parent)
    , archive(archive)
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
    openButton = actionButton(header, QStringLiteral("captureArchiveOpen"), tr("Im Editor öffnen"),
                              QStringLiteral("document-open"), QStyle::SP_DialogOpenButton);
    openButton->setToolTip(tr("Die ausgewählte Aufnahme im Editor öffnen (Enter)."));
    propertiesButton = actionButton(header, QStringLiteral("archiveProperties"), tr("Eigenschaften"),
                                    QStringLiteral("document-properties"), QStyle::SP_FileDialogDetailedView);
    propertiesButton->setToolTip(
        tr("Datum, Dateigröße und verfügbare Herkunft der ausgewählten Aufnahme anzeigen."));
    tagsButton = actionButton(header, QStringLiteral("archiveTags"), tr("Tags bearbeiten"), QStringLiteral("tag"),
                              QStyle::SP_FileDialogListView);
    tagsButton->setToolTip(
        tr("Vorhandene Tags auswählen oder neue Tags für die ausgewählten Aufnahmen anlegen."));
    openWithButton = actionButton(header, QStringLiteral("archiveOpenWith"), tr("Öffnen mit …"),
                                  QStringLiteral("system-run"), QStyle::SP_DesktopIcon);
    openWithButton->setToolTip(tr("Eine Arbeitskopie der ausgewählten Aufnahmen mit einer anderen "
                                  "Anwendung öffnen. Die Archivoriginale bleiben erhalten."));
    deleteButton = actionButton(header, QStringLiteral("captureArchiveDelete"), tr("Auswahl löschen"),
                                QStringLiteral("edit-delete"), QStyle::SP_TrashIcon);
    deleteButton->setToolTip(tr("Die ausgewählten Dateien aus dem Glimmora-Archiv löschen (Entf). "
                                "Externe Originaldateien bleiben erhalten."));
    headerLayout->addWidget(back);
    headerLayout->addWidget(roleLabel(tr("Archiv"), "propertyHeading", header));
    headerLayout->addStretch();
    for (QToolButton* button : {openButton, propertiesButton, tagsButton, openWithButton, deleteButton})
        headerLayout->addWidget(button);
    page->addWidget(header);

    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("captureArchiveList"));
    list->setAccessibleName(tr("Archivierte Bilder und Videos"));
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(240, 160));
    list->setGridSize(QSize(264, 212));
    list->setSpacing(0);
    list->setItemDelegate(new ArchiveCardDelegate(list));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setFrameShape(QFrame::NoFrame);
    // Every card has one size, so the list lays them out without asking
    // each for its size hint.
    list->setUniformItemSizes(true);
    page->addWidget(list, 1);

    status = roleLabel(QString(), "muted", this);
    status->setObjectName(QStringLiteral("archiveWorkspaceStatus"));
    status->setWordWrap(true);
    page->addWidget(status);

    m_filterPanel = new QWidget(this);
    m_filterPanel->setObjectName(QStringLiteral("archiveFilters"));
    m_filterPanel->setAttribute(Qt::WA_StyledBackground);
    m_filterPanel->hide();
    auto* filters = new QVBoxLayout(m_filterPanel);
    filters->setContentsMargins(16, 18, 16, 14);
    filters->addWidget(roleLabel(tr("Archiv filtern"), "propertyHeading", m_filterPanel));
    search = new QLineEdit(m_filterPanel);
    search->setObjectName(QStringLiteral("archiveSearch"));
    search->setPlaceholderText(tr("Archiv durchsuchen …"));
    search->setAccessibleName(tr("Archiv durchsuchen"));
    search->setClearButtonEnabled(true);
    filters->addWidget(search);
    filterTree = new QTreeWidget(m_filterPanel);
    filterTree->setObjectName(QStringLiteral("archiveFilterTree"));
    filterTree->setAccessibleName(tr("Archivfilter"));
    filterTree->setColumnCount(2);
    filterTree->setHeaderHidden(true);
    filterTree->header()->setStretchLastSection(false);
    filterTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    filterTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    filterTree->setIndentation(14);
    filterTree->setFrameShape(QFrame::NoFrame);
    filterTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterTree->setSelectionMode(QAbstractItemView::SingleSelection);
    filters->addWidget(filterTree, 1);
    QLabel* hint = roleLabel(tr("Strg / Umschalt: mehrere wählen\nDoppelklick: im Editor öffnen"), "muted",
                             m_filterPanel);
    hint->setWordWrap(true);
    filters->addWidget(hint);

    connect(back, &QToolButton::clicked, this, &CaptureArchiveDialog::backRequested);
    connect(search, &QLineEdit::textChanged, this, &CaptureArchiveDialog::refreshList);
    connect(filterTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (!current)
            return;
        filterKind = current->data(0, Qt::UserRole).toString();
        filterValue = current->data(0, Qt::UserRole + 1).toString();
        refreshList();
    });
    connect(openButton, &QToolButton::clicked, this, &CaptureArchiveDialog::openSelected);
    connect(deleteButton, &QToolButton::clicked, this, &CaptureArchiveDialog::removeSelected);
    connect(propertiesButton, &QToolButton::clicked, this, &CaptureArchiveDialog::showProperties);
    connect(tagsButton, &QToolButton::clicked, this, &CaptureArchiveDialog::editTags);
    connect(openWithButton, &QToolButton::clicked, this, &CaptureArchiveDialog::openWith);
    connect(list, &QListWidget::itemDoubleClicked, this, &CaptureArchiveDialog::openSelected);
    connect(list, &QListWidget::itemSelectionChanged, this, &CaptureArchiveDialog::updateSelection);
    connect(list, &QListWidget::customContextMenuRequested, this, &CaptureArchiveDialog::showContextMenu);
    connect(&archive, &CaptureArchive::entriesChanged, this, &CaptureArchiveDialog::scheduleRefresh);
    connect(&archive, &CaptureArchive::idleChanged, this, &CaptureArchiveDialog::scheduleRefresh);
    connect(&archive, &CaptureArchive::failed, this,
            [this](const QString&, int, const QString& error) { status->setText(error); });

    list->viewport()->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* remove = new QShortcut(QKeySequence::Delete, list);
    remove->setContext(Qt::WidgetWithChildrenShortcut);
    connect(remove, &QShortcut::activated, this, &CaptureArchiveDialog::removeSelected);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* open = new QShortcut(QKeySequence(key), list);
        open->setContext(Qt::WidgetWithChildrenShortcut);
        connect(open, &QShortcut::activated, this, &CaptureArchiveDialog::openSelected);
    }
    refresh();
}

CaptureArchiveDialog::~CaptureArchiveDialog() = default;

QStringList CaptureArchiveDialog::selectedEntryIds() const
{
    return archive_views::itemIds(list->selectedItems());
}

void CaptureArchiveDialog::scheduleRefresh()
{
    archive_views::scheduleRefresh(this, &refreshPending, [this] { reload(true); });
}

void CaptureArchiveDialog::refresh()
{
    reload(false);
}

void CaptureArchiveDialog::reload(bool shareListing)
{
    refreshPending = false;
    entries = archive_views::listing(archive, shareListing);
    localDates = localDatesOf(entries);
    rebuildFilters();
    refreshList();
}

void CaptureArchiveDialog::rebuildFilters()
{
    const QSignalBlocker blocker(filterTree);
    QSet<QString> collapsed;
    forEachItem(filterTree, [&](QTreeWidgetItem* item) {
        if (item->childCount() > 0 && !item->isExpanded())
            collapsed.insert(filterKey(item));
    });
    filterTree->clear();

    int images = 0;
    int videos = 0;
    int steps = 0;
    int untagged = 0;
    std::map<int, int, std::greater<>> years;  // newest first
    std::map<int, int, std::greater<>> months; // year * 100 + month, newest first
    QMap<QString, int> applications;
    QMap<QString, int> websites;
    QMap<QString, int> tags;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CaptureArchiveEntry& entry = entries.at(i);
        ++(entry.kind == CaptureArchiveEntry::Video ? videos : images);
        if (entry.stepCapture)
            ++steps;
        const QDate date = localDates.at(i);
        if (date.isValid()) {
            ++years[date.year()];
            ++months[date.year() * 100 + date.month()];
        }
        ++applications[entry.application];
        ++websites[entry.website];
        if (entry.tags.isEmpty())
            ++untagged;
        for (const QString& tag : entry.tags)
            ++tags[tag];
    }

    QTreeWidgetItem* match = nullptr;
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
            filterTree->addTopLevelItem(item);
        if (!match && kind == filterKind && value == filterValue)
            match = item;
        return item;
    };
    const int all = int(entries.size());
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
        step->setFlags(step->flags() & ~Qt::ItemIsEnabled);
        step->setToolTip(0, plainToolTip(tr("Schrittfolgen werden derzeit nicht automatisch erfasst.")));
    }

    forEachItem(filterTree, [&](QTreeWidgetItem* item) {
        if (!collapsed.contains(filterKey(item)))
            item->setExpanded(true);
    });
    if (!match) {
        filterKind = QStringLiteral("all");
        filterValue.clear();
        match = filterTree->topLevelItem(0);
    }
    filterTree->setCurrentItem(match);
}

void CaptureArchiveDialog::refreshList()
{
    const QStringList selected = selectedEntryIds();
    const QSet<QString> selectedSet(selected.cbegin(), selected.cend());
    const QListWidgetItem* currentItem = list->currentItem();
    const QString currentId = currentItem ? currentItem->data(Qt::UserRole).toString() : QString();
    const int scroll = list->verticalScrollBar()->value();
    {
        const QSignalBlocker blocker(list);
        list->clear();

        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        const QStringList terms = search->text().trimmed().split(blanks, Qt::SkipEmptyParts);
        QListWidgetItem* current = nullptr;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const CaptureArchiveEntry& entry = entries.at(i);
            const QDate date = localDates.at(i);
            if (!terms.isEmpty()) {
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
            if (!passesFilter(entry, date, filterKind, filterValue))
                continue;

            auto* item = new ArchiveCard(archiveMediaIcon(entry, style(), list->viewport()), entry);
            list->addItem(item);
            if (selectedSet.contains(entry.id) || (selectFirstPending && list->count() == 1))
                item->setSelected(true);
            if (!currentId.isEmpty() && entry.id == currentId)
                current = item;
        }
        if (current)
            list->setCurrentItem(current, QItemSelectionModel::NoUpdate);
        else if (list->count() > 0)
            list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        list->verticalScrollBar()->setValue(scroll);
    }
    if (list->count() > 0)
        selectFirstPending = false;
    updateSelection();
}

void CaptureArchiveDialog::updateSelection()
{
    const int selected = int(list->selectedItems().size());
    const bool busy = archive.isBusy();
    openButton->setEnabled(selected == 1);
    propertiesButton->setEnabled(selected > 0);
    for (QToolButton* button : {tagsButton, openWithButton, deleteButton})
        button->setEnabled(selected > 0 && !busy);

    const QString error = archive.lastError();
    if (!error.isEmpty())
        status->setText(error);
    else if (busy)
        status->setText(tr("Aufnahme wird gespeichert …"));
    else if (entries.isEmpty())
        status->setText(tr("Noch keine Aufnahmen im Archiv."));
    else if (list->count() == 0)
        status->setText(tr("Keine Dateien für diesen Filter gefunden."));
    else
        status->setText(tr("%1 von %2 Dateien · Strg/Umschalt für Mehrfachauswahl")
                            .arg(list->count())
                            .arg(entries.size()));
    Q_EMIT selectionChanged(selected);
}

void CaptureArchiveDialog::openSelected()
{
    const QStringList ids = selectedEntryIds();
    if (ids.size() != 1)
        return;
    const QString path = archive.projectPath(ids.first());
    if (!path.isEmpty() && !archive.entryIdForPath(path).isEmpty()) {
        Q_EMIT openRequested(path);
        return;
    }
    status->setText(tr("Diese Aufnahme ist nicht mehr sicher verfügbar."));
}

void CaptureArchiveDialog::openWith()
{
    const QStringList ids = selectedEntryIds();
    if (ids.isEmpty() || archive.isBusy())
        return;
    Q_EMIT openWithRequested(ids);
}

void CaptureArchiveDialog::editTags()
{
    editArchiveTags(archive, selectedEntryIds(), this);
}

void CaptureArchiveDialog::removeSelected()
{
    QString errors;
    if (archive_views::removeEntries(archive, selectedEntryIds(), this, &errors) && !errors.isEmpty())
        status->setText(errors);
}

void CaptureArchiveDialog::showProperties()
{
    const QStringList ids = selectedEntryIds();
    if (ids.isEmpty())
        return;
    const QSet<QString> chosen(ids.cbegin(), ids.cend());
    qint64 bytes = 0;
    for (const QListWidgetItem* item : list->selectedItems())
        bytes += item->data(BytesRole).toLongLong();

    QStringList blocks;
    const QLocale locale;
    for (const CaptureArchiveEntry& entry : std::as_const(entries)) {
        if (!chosen.contains(entry.id))
            continue;
        const bool video = entry.kind == CaptureArchiveEntry::Video;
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
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

void CaptureArchiveDialog::showContextMenu(const QPoint& pos)
{
    QListWidgetItem* item = list->itemAt(pos);
    if (!item)
        return;
    if (!item->isSelected()) {
        list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("archiveContextMenu"));
    QAction* open = menu.addAction(openButton->icon(), tr("Im Editor öffnen"));
    open->setEnabled(openButton->isEnabled());
    QAction* openWith = menu.addAction(openWithButton->icon(), tr("Öffnen mit …"));
    openWith->setEnabled(openWithButton->isEnabled());
    menu.addSeparator();
    QAction* properties = menu.addAction(propertiesButton->icon(), tr("Eigenschaften"));
    QAction* tags = menu.addAction(tagsButton->icon(), tr("Tags bearbeiten …"));
    tags->setEnabled(tagsButton->isEnabled());
    menu.addSeparator();
    QAction* remove = menu.addAction(deleteButton->icon(),
                                     tr("Ausgewählte löschen (%1)").arg(selectedEntryIds().size()));
    remove->setEnabled(deleteButton->isEnabled());

    QAction* chosen = menu.exec(list->viewport()->mapToGlobal(pos));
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
    if (watched != list->viewport())
        return QWidget::eventFilter(watched, event);
    if (archive_views::isModifiedDoubleClick(event))
        return true;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            if (QListWidgetItem* item = list->itemAt(mouse->position().toPoint())) {
                // A right click keeps a multiple selection for the menu.
                if (!item->isSelected())
                    list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace glimmora
