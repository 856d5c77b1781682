#include "video/mediainput.h"

namespace glimmora {

QStringList mediaInputOptions()
{
    return {QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"),
            QStringLiteral("-format_whitelist"),
            QStringLiteral("mov,matroska,webm,avi,wav,mp3,flac,ogg,aac,aiff,asf,mpeg,mpegts,flv,ac3,eac3,"
                           "amr,opus")};
}

} // namespace glimmora
