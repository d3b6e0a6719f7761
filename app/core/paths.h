#pragma once

#include <QString>

namespace fenwa {

// The per-user application-support folder: $XDG_DATA_HOME/fenwa (default ~/.local/share/fenwa),
// created when missing. Throws Exception when it cannot be created.
QString appSupportDir();

// The user's Downloads and Documents folders; empty when the system names none.
QString downloadsDir();
QString documentsDir();

// The entry (links followed) exists and is neither a regular file nor a folder: a pipe, socket or
// device, whose open may wait forever for a peer.
bool isSpecialFile(const QString& path);

}  // namespace fenwa
