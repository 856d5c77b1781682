#pragma once

#include "app/desktopintegration.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMediaDevices;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace glimmora {

class AutostartProvider;

// A form that keeps its own values under its own settings keys and is shown
// on the dialog's last page (the replay recorder's Blackbox form). The dialog
// takes its values into the working copy and writes them with the rest; the
// form itself writes nothing.
class SettingsPageForm : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    // The defaults of every key the form edits.
    virtual QMap<QString, QVariant> defaults() const = 0;
    // The form's current values, under exactly the keys of defaults().
    virtual QMap<QString, QVariant> values() const = 0;
    // Shows `values`; a key it lacks takes its default.
    virtual void loadValues(const QMap<QString, QVariant>& values) = 0;
    // Called before the form starts something that relies on saved values;
    // it goes ahead only when the callback returns true.
    virtual void setStartCallback(std::function<bool()> callback) = 0;

Q_SIGNALS:
    // The user changed one of the values.
    void valuesChanged();
};

// Builds the Blackbox page's form with `parent`; empty means no such page.
using SettingsPageFactory = std::function<SettingsPageForm*(QWidget* parent)>;

// The modal preferences dialog of the editor. It shows the user-facing keys
// of the settings store on six pages (seven with the Blackbox form), keeps
// what the controls show as a working copy and writes only the keys that
// changed, together, when the user applies or confirms.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(const QString& archiveDirectory, QWidget* parent, std::shared_ptr<AutostartProvider> autostart,
                   WindowDecorationOption decorationOption, const SettingsPageFactory& blackboxForm = {});
    ~SettingsDialog() override;

    void setOriginStatus(const QString& text);
    // The two status lines the opener fills in.
    QLabel* decorationStatusLabel() const { return m_decorationStatus; }
    QLabel* shortcutsStatusLabel() const { return m_shortcutsStatus; }

    // The working copy.
    QMap<QString, QVariant> defaults() const;
    QMap<QString, QVariant> draft() const;
    void loadDraft(const QMap<QString, QVariant>& values);
    void updateDirty();

Q_SIGNALS:
    void applied();
    void shortcutsRequested();
    void originStatusRefreshRequested();

public Q_SLOTS:
    bool apply();
    void resetToDefaults();
    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QVBoxLayout* addPage(const QString& title, const QString& objectName, const QString& description, int icon);
    QCheckBox* addFlag(QVBoxLayout* layout, const QString& key, const QString& objectName, const QString& label);
    void buildGeneralPage();
    void buildCapturePage();
    void buildEditorPage();
    void buildArchivePage(const QString& archiveDirectory);
    void buildExportPage();
    void buildAdvancedPage();
    void buildBlackboxPage(const SettingsPageFactory& factory);
    void loadStoredValues();
    void refreshAudioOutputs(const QByteArray& selectedId);
    void updateNavigationGeometry();
    void checkPanelForLoginStart(bool checked);
    void openArchiveFolder();
    void chooseExportDirectory();
    bool persist();
    bool fail(const QString& text, int row = -1);
    void showMessage(const QString& text);

    QListWidget* m_navigation = nullptr;
    QStackedWidget* m_pages = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QComboBox* m_language = nullptr;
    QComboBox* m_theme = nullptr;
    QComboBox* m_audioOutput = nullptr;
    QComboBox* m_captureDelay = nullptr;
    QComboBox* m_colorFormat = nullptr;
    QComboBox* m_exportFormat = nullptr;
    QLineEdit* m_exportDirectory = nullptr;
    QLineEdit* m_archivePath = nullptr;
    QSpinBox* m_archiveStripLimit = nullptr;
    QSpinBox* m_baseStrokeWidth = nullptr;
    QMap<QString, QCheckBox*> m_flags;
    QLabel* m_originStatus = nullptr;
    QLabel* m_shortcutsStatus = nullptr;
    QLabel* m_decorationStatus = nullptr;
    QLabel* m_message = nullptr;
    QMediaDevices* m_mediaDevices = nullptr;
    std::shared_ptr<AutostartProvider> m_autostart;
    WindowDecorationOption m_decorationOption;
    bool m_autostartManageable = false;
    bool m_autostartEnabled = false;
    QString m_autostartMessage;
    SettingsPageForm* m_blackboxPanel = nullptr;
    QMap<QString, QVariant> m_stored;
    QMap<QString, QVariant> m_restartValues;
    bool m_loading = false;
};

} // namespace glimmora
