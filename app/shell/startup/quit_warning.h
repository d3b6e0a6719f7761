#pragma once

#include <QString>

#include <optional>

namespace fenwa {

// The quit confirmation's message for a running operation's label (or none) and the number of
// active watch folders.
QString quitWarningText(const std::optional<QString>& operationLabel, int activeWatchFolders);

}  // namespace fenwa
