#pragma once

#include "framesnarerules.h"

#include <functional>
#include <memory>

namespace glimmora::framesnare {

// The pointer for the area stream, which KWin's screenshots cannot carry: a
// small KWin script hands each change of the pointer's position to this
// object over D-Bus, and each goes to the pointer descriptor as one line
// "<wall-clock seconds> <x> <y> <1 on the area | 0 off it>", in frame
// pixels. Only KWin itself is heard. The script unloads itself when this
// object is gone.
class PointerSampler
{
public:
    explicit PointerSampler(const AreaArguments& arguments);
    ~PointerSampler();
    PointerSampler(const PointerSampler&) = delete;
    PointerSampler& operator=(const PointerSampler&) = delete;

    // Starts loading and running the script in KWin, which goes on beside
    // the caller for as long as KWin takes; false when there is no KWin to
    // ask or the script cannot be written.
    bool start();

    // Waits until the script has told where the pointer is, or cannot,
    // for at most `timeoutMs` or until `stop` says so. The first frame
    // waits for it: the pointer's place at the first frame is what the
    // recording's cursor starts from, and KWin, busy with a screenshot for
    // every frame, can take seconds to run a script.
    void waitForFirstPosition(int timeoutMs, const std::function<bool()>& stop);

    struct Private;

private:
    std::unique_ptr<Private> m_d;
};

// Whether `fd` is open for writing.
bool pointerDescriptorWritable(int fd);

} // namespace glimmora::framesnare
