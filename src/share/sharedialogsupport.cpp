/*
 * Builds the widgets the share dialogs have in common and keeps their rules for file names and
 * progress bars in one place. A dialog gets its column from addShareColumn() and passes such a
 * layout to the add functions, which append below what is already there. takeShareFileName() tests
 * the name field against the same extension that defaultShareFileName() used for the preset.
 * Widgets belong to the parent given, and nothing is remembered between calls.
 */
#include "share/sharedialogsupport.h"

#include "share/shareexportjob.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace glimmora {

QString shareFileExtension(bool video)
{
    return video ? QStringLiteral(".mp4") : QStringLiteral(".png");
}

QString defaultShareFileName(bool video)
{
    // The time is written without colons, which acceptableShareFileName() would refuse. It is
    // exact to the second, so two calls within one second give the same name.
    return QStringLiteral("Glimmora-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
           + shareFileExtension(video);
}

bool acceptableShareFileName(const QString& name, const QString& extension)
{
    // The length test refuses a bare ".png", while "a.PNG" passes both.
    if (name.size() <= extension.size() || !name.endsWith(extension, Qt::CaseInsensitive))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c == u'\\' || c == u'/' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

void setUpShareDialog(QDialog* dialog, const QString& objectName, const QString& title, QSize size)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->resize(size);
}

QVBoxLayout* addShareColumn(QWidget* widget)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    return layout;
}

bool takeShareFileName(QLineEdit* field, bool video)
{
    const QString name = field->text().trimmed();
    if (!acceptableShareFileName(name, shareFileExtension(video)))
        return false;
    field->setText(name);
    return true;
}

QLabel* addWrappedLabel(QBoxLayout* layout, QWidget* parent, const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text, parent);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    // Without this, Qt guesses the format, and a message that contains tags would be shown as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
}

QLabel* addStatusLabel(QBoxLayout* layout, QWidget* parent, const QString& objectName)
{
    return addWrappedLabel(layout, parent, QString(), objectName);
}

QProgressBar* addHiddenProgressBar(QBoxLayout* layout, QWidget* parent, const QString& objectName)
{
    auto* bar = new QProgressBar(parent);
    if (!objectName.isEmpty())
        bar->setObjectName(objectName);
    bar->hide();
    layout->addWidget(bar);
    return bar;
}

QPushButton* makeButton(QWidget* parent, const QString& text, const QString& objectName)
{
    auto* button = new QPushButton(text, parent);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    return button;
}

QLineEdit* makeShareFileNameEdit(QWidget* parent, bool video, const QString& objectName)
{
    auto* edit = new QLineEdit(defaultShareFileName(video), parent);
    edit->setObjectName(objectName);
    edit->setMaxLength(180);
    edit->setMinimumWidth(320); // the whole preset name stays readable
    return edit;
}

void addButtonRow(QBoxLayout* layout, std::initializer_list<QWidget*> buttons, bool trailing)
{
    auto* row = new QHBoxLayout;
    if (!trailing)
        row->addStretch(1);
    for (QWidget* button : buttons)
        row->addWidget(button);
    if (trailing)
        row->addStretch(1);
    layout->addLayout(row);
}

void showTransferProgress(QProgressBar* bar, qint64 sent, qint64 total)
{
    if (total <= 0) {
        showIndeterminate(bar);
        return;
    }
    // The bar may still have the empty range of showIndeterminate(), so the range comes before the
    // value.
    bar->setRange(0, 100);
    // The product is formed in double, so large byte counts cannot overflow. The cast cuts the
    // fraction off: 2 of 3 bytes give 66. With 5 sent of 4, the count is held at 4 and gives 100.
    bar->setValue(int(double(std::clamp<qint64>(sent, 0, total)) * 100.0 / double(total)));
}

void showIndeterminate(QProgressBar* bar)
{
    // Qt shows a bar whose minimum and maximum are both 0 as busy.
    bar->setRange(0, 0);
}

ShareAccountRow addShareAccountRow(QBoxLayout* layout, QWidget* parent, const QString& prefix,
                                   const ShareAccountTexts& texts)
{
    ShareAccountRow row;
    row.status = addWrappedLabel(layout, parent, texts.checking, prefix + QStringLiteral("AccountStatus"));
    row.connect = makeButton(parent, texts.connect, prefix + QStringLiteral("Connect"));
    row.disconnect = makeButton(parent, texts.disconnect, prefix + QStringLiteral("Disconnect"));
    row.disconnect->setToolTip(texts.disconnectToolTip);
    addButtonRow(layout, {row.connect, row.disconnect}, true);
    return row;
}

void showExportProgress(ShareExportJob& job, QProgressBar* bar, QObject* context)
{
    // The connection ends with `context`, but the lambda holds `bar` as a plain pointer, so the
    // bar has to live at least as long as `context`.
    QObject::connect(&job, &ShareExportJob::progress, context, [bar](int percent) {
        bar->setRange(0, 100);
        bar->setValue(percent);
    });
}

} // namespace glimmora
