#pragma once

#include <QClipboard>
#include <QObject>

class KSystemClipboard;
class QMimeData;

namespace glimmora {

namespace detail {
class DataControlClipboard;
}

// The desktop's clipboard as the quick tools use it: one object per
// application that hands over contents, reads them back and reports every
// change together with the clipboard it happened on (the clipboard or the
// primary selection).
//
// On Wayland a client may set the selection only while one of its surfaces
// has the keyboard focus, which a quick tool's selection surface has lost by
// the time its result is ready. There the object speaks the compositor's
// clipboard control interface, which sets and reads the selection without
// focus, on a connection of its own; it rides on the application clipboard
// where the compositor offers no such interface, on X11 and on other
// platforms. Where the program was built with KDE's KGuiAddons, the
// application's clipboard on Wayland is KDE's own (KSystemClipboard), which
// speaks the same interface on the application's connection.
class SystemClipboard : public QObject
{
    Q_OBJECT

public:
    // The application's clipboard; null without a QGuiApplication.
    static SystemClipboard* instance();
    ~SystemClipboard() override;

    // Takes ownership of `data`, also when it is refused. The contents stay
    // on offer to other programs until something else is copied.
    void setMimeData(QMimeData* data, QClipboard::Mode mode);
    // What `mode` holds now, owned by this object and valid until the next
    // change; null when it is empty. Contents of another program are read
    // when a format is asked for.
    const QMimeData* mimeData(QClipboard::Mode mode) const;

    // True while contents go through the compositor's clipboard control
    // rather than through the application clipboard.
    bool usesClipboardControl() const;

Q_SIGNALS:
    void changed(QClipboard::Mode mode);

private:
    SystemClipboard(QObject* parent, detail::DataControlClipboard* control);
    SystemClipboard(QObject* parent, KSystemClipboard* kde);
    friend SystemClipboard* createSystemClipboard(QObject* parent, const QByteArray& waylandDisplay);
    friend SystemClipboard* createKdeSystemClipboard(QObject* parent);

    detail::DataControlClipboard* m_control = nullptr;
    KSystemClipboard* m_kde = nullptr;
};

} // namespace glimmora
