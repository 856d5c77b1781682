/*
 * Answers the capability queries from public fields and appends each commit to a list in call
 * order; a test sets the fields directly, or through `offer` when the change must be announced.
 */
#pragma once

// A layer-shell stand-in that pretends the compositor offers the protocol
// and records every window's settings as the presenters hand them over.

#include "platform/linux/layershell_p.h"
#include "support/twoscreens.h"

#include <QList>
#include <QPointer>
#include <QWindow>


namespace glimmora::test {

class RecordingLayerShell : public LayerShellBackend
{
    Q_OBJECT

public:
    struct Commit
    {
        // Becomes null when the window is destroyed; the entry itself stays in the list.
        QPointer<QWindow> window;
        LayerShellWindow::Settings settings;
    };

    bool active = true;
    int offeredVersion = 4;
    bool creates = true;
    QList<Commit> commits;

    bool isActive() const override { return active; }
    int version() const override { return offeredVersion; }
    bool createsSurfaces() const override { return creates; }
    void commit(QWindow* window, const LayerShellWindow::Settings& settings) override
    {
        commits.append({window, settings});
    }

    void offer(bool isActive, int version)
    {
        // Both fields change before the signal, so a directly connected slot already reads the new
        // values.
        active = isActive;
        offeredVersion = version;
        Q_EMIT availabilityChanged();
    }
    int commitsOf(const QWindow* window) const
    {
        int count = 0;
        // Commits of destroyed windows hold null and match no live window.
        for (const Commit& commit : commits)
            count += commit.window == window ? 1 : 0;
        return count;
    }
};

} // namespace glimmora::test

