/*
 * Gives the abstract recording service its constructor and destructor; subclasses do the
 * recording.
 */
#include "capture/videorecordingservice.h"

namespace glimmora {

VideoRecordingService::VideoRecordingService(QObject* parent)
    : QObject(parent)
{
}

VideoRecordingService::~VideoRecordingService() = default;

} // namespace glimmora

#include "moc_videorecordingservice.cpp"
