#pragma once

#include "app/leftovers.h"

#include <QString>

namespace glimmora::leftovers::detail {

// A process as a record names it: its id and when it started, in this boot.
struct Owner
{
    qint64 pid = 0;
    QString started; // the start time field of /proc/<pid>/stat
    QString boot;    // the kernel's boot id
};

Owner ownerOf(qint64 pid);
bool alive(const Owner& owner);
// Writes a record as `owner` would have; the record's file, or empty.
QString writeRecord(LeftoverRecord::Kind kind, const QString& path, const Owner& owner,
                    const Owner& helper = Owner());

} // namespace glimmora::leftovers::detail
