/*
 * Supplies the defaults for environments that do not override the optional slots: blackbox arming
 * fails at once, still capture notices are ignored and screenshot recovery is confirmed.
 */
#include "gaming/gamingenvironment.h"

namespace glimmora {

GamingEnvironment::GamingEnvironment(QObject* parent)
    : QObject(parent)
{
}

GamingEnvironment::~GamingEnvironment() = default;

void GamingEnvironment::armBlackbox(const QString& trigger)
{
    Q_UNUSED(trigger)
    Q_EMIT failed(tr("Blackbox-Fensteraufnahme ist nicht verfügbar."));
}

void GamingEnvironment::setStillImageCaptureActive(bool active)
{
    Q_UNUSED(active)
}

bool GamingEnvironment::confirmScreenshotRecovery()
{
    return true;
}

} // namespace glimmora

#include "moc_gamingenvironment.cpp"
