/*
 * Gives the abstract recording backend its constructor and destructor, and decides whether a
 * single replay source can be recorded.
 */
#include "gaming/gamingrecordingservice.h"

#include <algorithm>

namespace glimmora {

GamingRecordingService::GamingRecordingService(QObject* parent)
    : QObject(parent)
{
}

GamingRecordingService::~GamingRecordingService() = default;

bool replaySourceUsable(bool wanted, bool offered, const QString& device, const QList<VideoDevice>& devices,
                        bool defaultPresent)
{
    if (!wanted)
        return true;
    if (!offered)
        return false;
    if (device.isEmpty())
        return defaultPresent;
    // A chosen device missing from the list gives false, even when a default is present.
    return std::any_of(devices.cbegin(), devices.cend(), [&device](const VideoDevice& entry) { return entry.id == device; });
}

} // namespace glimmora

#include "moc_gamingrecordingservice.cpp"
