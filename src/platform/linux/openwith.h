#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace glimmora {

// Lets the user pick an installed application that declares every type of
// `files` and starts it with them. False when `files` is empty, when the user
// cancelled, or when the launch failed; then `error` (if given) holds the
// reason the desktop gave.
bool linuxOpenWith(const QList<QString>& files, QWidget* parent, QString* error);

} // namespace glimmora
