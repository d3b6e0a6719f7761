/*
 * Picks one of three messages, depending on whether an operation runs, watch folders are active,
 * or both.
 */
#include "shell/startup/quit_warning.h"

namespace fenwa {

QString quitWarningText(const std::optional<QString>& operationLabel, int activeWatchFolders) {
    const QString n = QString::number(activeWatchFolders);
    if (operationLabel && activeWatchFolders >= 1)
        return *operationLabel + QStringLiteral(" is running and ") + n +
               QStringLiteral(" watch folder(s) are active. Quitting now will cancel them and any output files may be incomplete.");
    // Past this test the label is present. A label with 0 folders gets the last message, which
    // leaves the count out.
    if (!operationLabel)
        return n + QStringLiteral(" watch folder(s) are actively monitoring for new files. Quitting now will stop them.");
    return *operationLabel + QStringLiteral(" is running. Quitting now will cancel it and any output files may be incomplete.");
}

}  // namespace fenwa
