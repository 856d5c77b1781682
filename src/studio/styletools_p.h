#pragma once

// What the window's style code and its properties dock share: the tool
// numbers they test (the canvas's tools, as stored in the settings) and two
// checks of stored style values.

#include "canvas/editorview.h"

#include <QColor>

namespace glimmora {

inline constexpr int kSelectTool = int(EditorView::Tool::select);
inline constexpr int kArrowTool = int(EditorView::Tool::arrow);
inline constexpr int kRectangleTool = int(EditorView::Tool::rectangle);
inline constexpr int kEllipseTool = int(EditorView::Tool::ellipse);
inline constexpr int kTextTool = int(EditorView::Tool::text);
inline constexpr int kHighlightTool = int(EditorView::Tool::highlight);
inline constexpr int kRedactionTool = int(EditorView::Tool::redaction);
inline constexpr int kPixelateTool = int(EditorView::Tool::pixelate);
inline constexpr int kCropTool = int(EditorView::Tool::crop);
inline constexpr int kStepTool = int(EditorView::Tool::step);
inline constexpr int kBlurTool = int(EditorView::Tool::blur);
inline constexpr int kSmoothBlurTool = int(EditorView::Tool::blurSmooth);
inline constexpr int kSpotlightTool = int(EditorView::Tool::spotlight);
inline constexpr int kDimensionTool = int(EditorView::Tool::dimension);

// An alignment a text may be stored with.
inline bool validAlignment(int alignment)
{
    return alignment == Qt::AlignLeft || alignment == Qt::AlignRight || alignment == Qt::AlignHCenter
        || alignment == Qt::AlignJustify;
}

// `color` without transparency.
inline QColor opaque(QColor color)
{
    color.setAlpha(255);
    return color;
}

} // namespace glimmora
