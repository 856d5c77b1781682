#pragma once

#include "app/settingsdialog.h"

namespace glimmora {

class GamingPanel;
class ReplaySession;

// The settings dialog's Blackbox page: the replay recorder's blackbox form
// on the session's controller, seen through the page form's interface.
class BlackboxSettingsForm : public SettingsPageForm
{
    Q_OBJECT

public:
    BlackboxSettingsForm(ReplaySession& session, QWidget* parent);
    ~BlackboxSettingsForm() override;

    QMap<QString, QVariant> defaults() const override;
    QMap<QString, QVariant> values() const override;
    void loadValues(const QMap<QString, QVariant>& values) override;
    void setStartCallback(std::function<bool()> callback) override;

    GamingPanel* panel() const { return m_panel; }

private:
    GamingPanel* m_panel = nullptr;
};

} // namespace glimmora
