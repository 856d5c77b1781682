#pragma once

#include <QString>

#include <functional>

namespace glimmora {

struct AutostartStatus {
    bool enabled = false;    // the entry exists, is ours and is switched on
    bool manageable = false; // we may create or change the entry
    QString message;         // why it is not manageable, translated; else empty
};

// The login autostart of the capture panel. Shared through a shared_ptr by
// start-up, the main window and the settings dialog.
class AutostartProvider
{
public:
    virtual ~AutostartProvider() = default;
    virtual AutostartStatus status() const = 0;
    // Brings the entry into the wanted state; true when it is in that state
    // afterwards. On false `*error` holds one translated message.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};

// One XDG autostart desktop entry, "autostart/glimmora.desktop" below the
// user's configuration directory. The file is the only state: every query
// reads it. Only a file that is ours byte for byte, apart from its "Hidden"
// line, and that is no symbolic link is ever changed; anything else is
// reported and left alone.
class AutostartService : public AutostartProvider
{
public:
    explicit AutostartService(const QString& configDirectory);

    QString entryPath() const;
    AutostartStatus status() const override;
    bool setEnabled(bool enabled, QString* error) override;

private:
    QString m_configDirectory;
};

} // namespace glimmora
