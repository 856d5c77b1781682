#pragma once

#include <QObject>

namespace glimmora {

// Application-wide filter that lets every menu paint itself and then redraws
// its separators as lines exactly one device pixel high on whole device
// pixels, so they stay crisp under fractional scaling. Reads the current
// editor theme at every paint.
class MenuSeparatorPainter : public QObject
{
    Q_OBJECT

public:
    explicit MenuSeparatorPainter(QObject* parent = nullptr);

    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // True while the menu paints itself, so the nested paint event that our
    // own delivery produces is passed straight through.
    bool m_painting = false;
};

} // namespace glimmora
