#pragma once

#include "app/systemclipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QObject>
#include <QStringList>

#include <array>
#include <memory>

class QMimeData;
class QThread;

namespace glimmora {

// A clipboard object for the Wayland compositor at `waylandDisplay` (a
// socket name or path; empty: no compositor, the application clipboard
// alone). Falls back to the application clipboard when the compositor
// offers no clipboard control.
SystemClipboard* createSystemClipboard(QObject* parent, const QByteArray& waylandDisplay);
// A clipboard object on KDE's KSystemClipboard for the application's own
// Wayland connection; null when the program was built without KGuiAddons.
SystemClipboard* createKdeSystemClipboard(QObject* parent);

namespace detail {

class DataControlWire;
class OfferMimeData;

// The compositor's clipboard control (zwlr_data_control_manager_v1) on a
// Wayland connection of its own, dispatched on a thread of its own: another
// program's paste request is answered while this program's own thread waits,
// for instance for the application clipboard reading the very contents
// this object put there.
class DataControlClipboard : public QObject
{
    Q_OBJECT

public:
    // Null when the compositor cannot be reached or offers no clipboard
    // control for a seat.
    static DataControlClipboard* connectTo(const QByteArray& waylandDisplay, QObject* parent);
    ~DataControlClipboard() override;

    // False once the compositor has gone.
    bool isConnected() const { return m_connected; }
    bool supports(QClipboard::Mode mode) const;

    // Takes ownership of `data`.
    void setMimeData(QMimeData* data, QClipboard::Mode mode);
    const QMimeData* mimeData(QClipboard::Mode mode) const;

    // Reads `mimeType` of the offer `offerId` of `mode` from the program
    // that offers it; empty when the offer has gone or the program does not
    // answer within `timeoutMs` between two pieces.
    QByteArray receive(QClipboard::Mode mode, quint64 offerId, const QString& mimeType, int timeoutMs = 3000) const;

Q_SIGNALS:
    void changed(QClipboard::Mode mode);
    void disconnected();

private:
    friend class DataControlWire;
    explicit DataControlClipboard(QObject* parent);

    struct Selection
    {
        // Contents this program put there, while they are on the clipboard.
        std::unique_ptr<QMimeData> owned;
        quint64 ownedGeneration = 0;
        // Another program's contents, read on demand.
        std::unique_ptr<OfferMimeData> offered;
    };

    void selectionChanged(int index, quint64 ownGeneration, quint64 processedGeneration, quint64 offerId,
                          const QStringList& mimeTypes);
    void connectionLost();

    QThread* m_thread = nullptr;
    DataControlWire* m_wire = nullptr;
    bool m_connected = false;
    bool m_primarySelection = false;
    quint64 m_generation = 0;
    std::array<Selection, 2> m_selections;
};

// The formats a program offers for `data`: the data's own, image data as
// PNG and text under the names Wayland and X11 programs ask for.
QStringList offeredFormats(const QMimeData& data);

} // namespace detail
} // namespace glimmora
