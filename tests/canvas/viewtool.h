#pragma once

#include "canvas/editorview.h"

// The editor view's tools by their short name, for the tests that switch
// between them.
using Tool = glimmora::EditorView::Tool;
