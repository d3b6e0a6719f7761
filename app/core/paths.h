#pragma once

#include <QString>

namespace fenwa {

// The per-user application-support folder: $XDG_DATA_HOME/fenwa (default ~/.local/share/fenwa),
// created when missing. Throws Exception when it cannot be created.
QString appSupportDir();

// The user's Downloads and Documents folders; empty when the system names none.
QString downloadsDir();
QString documentsDir();

}  // namespace fenwa
