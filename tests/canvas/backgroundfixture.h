/*
 * Sets up a BackgroundPanel on a real Document, so a test can operate the panel's controls and
 * then read the committed style and the undo position back from the document. PanelFixture fills
 * the document first and builds the panel on it afterwards. The free functions supply the default
 * picture and a known gradient to start from or compare with.
 */
#pragma once

// A background panel over a document of its own, with a presets file in a
// throw-away directory.

#include "document/document.h"
#include "canvas/backgroundpanel.h"

#include <QImage>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

namespace glimmora::test {

inline QImage panelTestImage(QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 160));
    return image;
}

inline BackgroundStyle gradientStyle(QColor first = QColor(0x153b80), QColor second = QColor(0x148baf),
                                     QColor third = QColor(0x7fe5cc))
{
    BackgroundStyle style;
    style.enabled = true;
    style.kind = BackgroundKind::Gradient;
    style.color = first;
    style.color2 = second;
    style.color3 = third;
    return style;
}

struct PanelFixture {
    QTemporaryDir directory;
    Document document;
    std::unique_ptr<BackgroundPanel> panel; // last, so it goes before the document

    explicit PanelFixture(const QImage& image = panelTestImage(), const BackgroundStyle& background = {},
                          QString presetsPath = QString())
    {
        DocumentState state;
        state.id = QStringLiteral("background-panel-test");
        state.baseImage = image;
        state.background = background;
        // Filled before the panel exists, so the panel starts out on this state and tests count
        // their undo steps from index 0.
        document.reset(state);
        // The default file lies in the temporary directory, which goes away with the fixture.
        if (presetsPath.isEmpty())
            presetsPath = directory.filePath(QStringLiteral("presets/background-presets.json"));
        panel = std::make_unique<BackgroundPanel>(document, nullptr, presetsPath);
    }

    template <typename Widget>
    Widget* find(const QString& name) const
    {
        return panel->findChild<Widget*>(name);
    }

    const BackgroundStyle& style() const { return document.state().background; }
    int undoIndex() const { return document.undoStack()->index(); }
};

} // namespace glimmora::test
