// GLib first: its headers use the word "signals", which Qt defines away.
#include <gio/gio.h>

#include "platform/linux/openwith.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace glimmora {
namespace {

// The texts of the free functions below, in the context the catalogue
// keeps them in; a class of its own lets the catalogue tools see that.
struct OpenWithText {
    // The free functions call this class's tr(), which looks their texts up under the context
    // QObject.
    Q_DECLARE_TR_FUNCTIONS(QObject)
};

// The registry's application list, released with every element.
struct AppList
{
    GList* list = g_app_info_get_all();
    ~AppList() { g_list_free_full(list, g_object_unref); }
};

// Owns one reference to each GFile in the list, so that every way out of the function releases
// them. An empty list is a null pointer, which g_list_free_full accepts.
struct FileList
{
    GList* list = nullptr;
    ~FileList() { g_list_free_full(list, g_object_unref); }
};

// Each file type must be a kind of at least one type the application declares. With image/png and
// video/mp4 selected, an application that declares only image/png passes the first round and is
// refused at the second.
bool acceptsAll(GAppInfo* app, const QSet<QString>& mimeTypes)
{
    if (!g_app_info_should_show(app) || !(g_app_info_supports_files(app) || g_app_info_supports_uris(app)))
        return false;
    // The array belongs to the application info and must not be freed here. An application that
    // declares no types is refused rather than taken to open anything.
    const char** declared = g_app_info_get_supported_types(app);
    if (!declared || !*declared)
        return false;
    for (const QString& mimeType : mimeTypes) {
        const QByteArray name = mimeType.toUtf8();
        bool fits = false;
        for (const char** type = declared; *type && !fits; ++type)
            fits = g_content_type_is_a(name.constData(), *type);
        if (!fits)
            return false;
    }
    // Entries with this program's name in their display name, in any case, are left out of the
    // choice.
    const QString displayName = QString::fromUtf8(g_app_info_get_display_name(app));
    return !displayName.contains(QLatin1String("Glimmora"), Qt::CaseInsensitive);
}

// Only themed icons are looked up, and only by their first name. For any other kind the entry gets
// an empty icon and shows its text alone.
QIcon iconOf(GAppInfo* app)
{
    GIcon* icon = g_app_info_get_icon(app);
    if (!icon || !G_IS_THEMED_ICON(icon))
        return {};
    const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
    if (!names || !names[0])
        return {};
    return QIcon::fromTheme(QString::fromUtf8(names[0]));
}

} // namespace

bool linuxOpenWith(const QList<QString>& files, QWidget* parent, QString* error)
{
    if (files.isEmpty())
        return false;

    QDialog dialog(parent);
    dialog.setModal(true);
    dialog.setWindowTitle(OpenWithText::tr("Öffnen mit"));
    dialog.resize(460, 520);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(OpenWithText::tr("Anwendung für %1 Arbeitskopie(n) wählen. Diese Kopien bestehen bis zum Beenden "
                                "von Glimmora. Änderungen in der anderen Anwendung unter einem eigenen Namen "
                                "speichern.")
                                 .arg(files.size()),
                             &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("archiveOpenWithApplications"));
    // Items are sorted by their text as they are added, so row 0 is the first name in sort order,
    // not the first in the registry.
    list->setSortingEnabled(true);
    layout->addWidget(list, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);

    const QMimeDatabase mimeDatabase;
    // A set, so that ten PNG files cost each application one check instead of ten.
    QSet<QString> mimeTypes;
    for (const QString& file : files)
        mimeTypes.insert(mimeDatabase.mimeTypeForFile(file).name());

    // Must stay alive until the launch below: the list items hold bare pointers into it and take
    // no reference of their own.
    const AppList apps;
    for (GList* node = apps.list; node; node = node->next) {
        auto* app = static_cast<GAppInfo*>(node->data);
        if (!acceptsAll(app, mimeTypes))
            continue;
        auto* item = new QListWidgetItem(QString::fromUtf8(g_app_info_get_display_name(app)));
        item->setIcon(iconOf(app));
        item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(app)));
        list->addItem(item);
    }

    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    if (list->count() > 0) {
        open->setEnabled(true);
        list->setCurrentRow(0);
    } else {
        // The dialog still opens without a match, to show the reason, but can then only be
        // cancelled.
        open->setEnabled(false);
        label->setText(OpenWithText::tr("Keine installierte Anwendung unterstützt alle ausgewählten Dateitypen. Bitte Bilder und "
                          "Videos getrennt auswählen."));
    }
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);

    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return false;
    auto* chosen = reinterpret_cast<GAppInfo*>(list->currentItem()->data(Qt::UserRole).value<quintptr>());

    // Prepending to a GList takes constant time, while appending walks the whole list. Files a, b,
    // c are gathered as c, b, a and turned round afterwards, so the application gets them in the
    // caller's order.
    FileList gfiles;
    for (const QString& file : files)
        gfiles.list = g_list_prepend(gfiles.list, g_file_new_for_path(QFile::encodeName(file).constData()));
    gfiles.list = g_list_reverse(gfiles.list);

    GError* failure = nullptr;
    // GIO sets the error only when the launch fails. It is owned here and freed once its text is
    // copied; after a success or a cancelled dialog the caller's string stays untouched.
    const bool launched = g_app_info_launch(chosen, gfiles.list, nullptr, &failure);
    if (failure) {
        if (error)
            *error = QString::fromUtf8(failure->message);
        g_error_free(failure);
    }
    return launched;
}

} // namespace glimmora
