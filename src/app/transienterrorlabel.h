#pragma once

#include <QLabel>

class QTimer;

namespace glimmora {

// A label for a panel's error line. It stays hidden while it has no text,
// shows a non-empty text as plain text with word wrap, and hides itself
// again 6000 ms after the last error was set.
class TransientErrorLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TransientErrorLabel(QWidget* parent = nullptr);

    // A non-empty text shows the label and (re)starts the 6000 ms timer; an
    // empty text hides the label and stops the timer.
    void setError(const QString& text);

private:
    QTimer* m_hideTimer;
};

} // namespace glimmora
