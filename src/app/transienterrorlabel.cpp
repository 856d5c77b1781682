/*
 * Runs a self-hiding error line on one single-shot timer: every non-empty text restarts the
 * countdown, so a second error 4 s after the first still stays up for its full 6000 ms.
 */
#include "app/transienterrorlabel.h"

#include <QTimer>

namespace glimmora {

TransientErrorLabel::TransientErrorLabel(QWidget* parent)
    : QLabel(parent)
    , m_hideTimer(new QTimer(this))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    hide();
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(6000);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
}

void TransientErrorLabel::setError(const QString& text)
{
    setText(text);
    if (text.isEmpty()) {
        m_hideTimer->stop();
        hide();
        return;
    }
    show();
    m_hideTimer->start();
}

} // namespace glimmora

#include "moc_transienterrorlabel.cpp"
