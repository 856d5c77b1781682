#pragma once

#include <QClipboard>
#include <QObject>

class QMimeData;

namespace glimmora {

// The desktop's clipboard as the quick tools use it: one object per
// application that hands over contents and reports every change together
// with the clipboard it happened on (the clipboard or the primary selection).
// It rides on the application clipboard, which reaches the compositor's
// clipboard on Wayland as well as on X11.
class SystemClipboard : public QObject
{
    Q_OBJECT

public:
    // The application's clipboard; null without a QGuiApplication.
    static SystemClipboard* instance();

    // Takes ownership of `data`, also when it is refused.
    void setMimeData(QMimeData* data, QClipboard::Mode mode);

signals:
    void changed(QClipboard::Mode mode);

private:
    explicit SystemClipboard(QObject* parent);
};

} // namespace glimmora
