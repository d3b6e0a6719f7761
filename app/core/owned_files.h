#pragma once
// Files and folders a process makes for its own passing use: outputs staged beside their final
// name until they are proven, and working folders in the temporary folder. Their names carry the
// owner's process id, so what a killed process left behind is recognised later and removed:
//   <folder>/.fenwa-<pid>-<12 hex>-<final name>     a staged output
//   <temp>/fenwa_<word>_<pid>-<12 hex>              a working folder ("fenwa_verify_4711-3f09c2a18b7e")

#include <QString>
#include <QStringList>

#include <optional>

namespace fenwa {

// A hidden staging name beside finalPath that keeps the final name at its end (same extension).
QString stagingPathFor(const QString& finalPath);

// Renames staged to finalPath, replacing a file there. On failure the staged file is removed,
// finalPath is left as it was and Exception "Cannot write <finalPath>: <reason>" is raised.
void landStaged(const QString& staged, const QString& finalPath);

// A new working folder (owner-only) in QDir::tempPath(); prefix is "fenwa_" + a lower-case word +
// "_". Throws FileSystemException when it cannot be made.
QString createWorkingFolder(const QString& prefix);

// The owner's process id when name has exactly one of the two forms above; otherwise none.
std::optional<qint64> leftoverOwner(const QString& name);

// Whether a process with this id exists, whoever runs it (a zombie still counts).
bool processExists(qint64 pid);

// Removes, among folder's direct entries, the staged outputs and working folders whose owner has
// ended. A staged output must be a plain file and a working folder a folder; links are never
// followed. Returns the names removed; an entry that cannot be removed is skipped. Blocking.
QStringList removeLeftoversOfEndedProcesses(const QString& folder);

}  // namespace fenwa
