#pragma once

#include <QDBusConnection>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace glimmora::test {

// A reader of the accessibility trees on the AT-SPI bus that AtSpiLauncher
// runs, for tests that find a program's widgets the way assistive
// technology does. Every call blocks for at most three seconds; one that
// gets no answer reads as nothing (no children, an empty name, no states).
class AtSpiTree
{
public:
    // An accessible: its bus name and object path.
    using Node = std::pair<QString, QString>;

    // What a walk does after visiting a node.
    enum class Next { Descend, Skip, Stop };

    // Bits of the first state word, for callers that test several of them
    // on one read of states().
    static constexpr quint32 activeState = 1u << 1;
    static constexpr quint32 enabledState = 1u << 8;
    static constexpr quint32 focusedState = 1u << 12;
    static constexpr quint32 showingState = 1u << 25;

    // Connects to the launcher's bus under `connectionName`, which must be
    // unique among the test's open connections.
    explicit AtSpiTree(const QString& connectionName);
    ~AtSpiTree();

    AtSpiTree(const AtSpiTree&) = delete;
    AtSpiTree& operator=(const AtSpiTree&) = delete;

    // The accessible applications that process `pid` has on the bus.
    QList<Node> applicationsOf(qint64 pid);
    QList<Node> children(const Node& node);
    QString name(const Node& node);
    quint32 role(const Node& node);
    // The state bits, the first word first (see showing()).
    QList<quint32> states(const Node& node);
    bool showing(const Node& node);
    bool enabled(const Node& node);
    // The node's extents in `coordinates` (0: screen, 1: window); an invalid
    // rectangle when it has none. Qt on Wayland gives "screen" coordinates
    // relative to the main window's corner, menus opened from it included.
    QRect extents(const Node& node, quint32 coordinates);
    // The whole text of a node with a text, as a screen reader reads it;
    // nothing when the node has no text or does not answer (an empty text
    // is a text).
    std::optional<QString> text(const Node& node);
    // Gives an editable node `text` as its whole content, the way assistive
    // technology fills in a field; whether the node took it.
    bool setText(const Node& node, const QString& text);

    // Visits the nodes below every application of process `pid`, breadth
    // first, at most `limit` of them; `visit` tells whether to go below the
    // node, past it, or to stop the walk. Whether the walk was stopped.
    bool walk(qint64 pid, int limit, const std::function<Next(const Node&)>& visit);

private:
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {});

    const QString m_connectionName;
    QDBusConnection m_bus;
};

} // namespace glimmora::test
