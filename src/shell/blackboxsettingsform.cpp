/*
 * Puts a GamingPanel behind the settings page interface: the panel holds the preferences, and
 * loading, reading and the start callback pass straight through to it.
 */
#include "shell/blackboxsettingsform.h"

#include "gaming/gamingpanel.h"
#include "gaming/replaysession.h"

#include <QVBoxLayout>

namespace glimmora {

BlackboxSettingsForm::BlackboxSettingsForm(ReplaySession& session, QWidget* parent)
    : SettingsPageForm(parent)
{
    setObjectName(QStringLiteral("blackboxSettingsForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new GamingPanel(session.controller, this, &session, true);
    // The layout makes the panel a child of this form, so Qt deletes it and m_panel needs no
    // delete.
    layout->addWidget(m_panel);
    // Signal to signal: the panel's change notice leaves as the form's own.
    connect(m_panel, &GamingPanel::preferencesChanged, this, &SettingsPageForm::valuesChanged);
}

BlackboxSettingsForm::~BlackboxSettingsForm() = default;

QMap<QString, QVariant> BlackboxSettingsForm::defaults() const
{
    return GamingPanel::blackboxDefaults();
}

QMap<QString, QVariant> BlackboxSettingsForm::values() const
{
    // Returned by value, so a caller's edits reach the panel only through loadValues.
    return m_panel->preferences;
}

void BlackboxSettingsForm::loadValues(const QMap<QString, QVariant>& values)
{
    m_panel->loadPreferences(values);
}

void BlackboxSettingsForm::setStartCallback(std::function<bool()> callback)
{
    m_panel->beforeStart = std::move(callback);
}

} // namespace glimmora

#include "moc_blackboxsettingsform.cpp"
