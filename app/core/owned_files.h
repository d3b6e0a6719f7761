#pragma once
// Files and folders a process makes for its own passing use: outputs staged beside their final
// name until they are proven, and working folders in the temporary folder. Their names carry the
// owner's process id, so what a killed process left behind is recognised later and removed:
//   <folder>/.fenwa-<pid>-<12 hex>[.<ext>]          a staged output (".fenwa-4711-3f09c2a18b7e.csv")
//   <temp>/fenwa_<word>_<pid>-<12 hex>              a working folder ("fenwa_verify_4711-3f09c2a18b7e")
// Every folder that receives a staged file is first recorded in the owner's list in the
// application-support folder, so the next start finds the leftovers of a killed process wherever
// they were written (sweepRecordedStagingFolders).

#include <QString>
#include <QStringList>

#include <optional>

#include "core/errors.h"

namespace fenwa {

// A hidden staging name beside finalPath. It does not embed the final name, so it fits wherever
// the final name fits; it keeps the final name's last extension when that is short and plain
// (letters and digits), so detection by extension sees the same kind. Records the folder.
QString stagingPathFor(const QString& finalPath);

// A staged file that could not be renamed to its final name; text form "Exception: Cannot write
// <path>: <reason>".
class LandingError : public Exception {
public:
    LandingError(QString path, int osErrno);
    const QString& path() const { return path_; }
    int osErrno() const { return errno_; }

private:
    QString path_;
    int errno_;
};

// Renames staged to finalPath, replacing a file there. On failure the staged file is removed,
// finalPath is left as it was and LandingError is raised.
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

// Removes this process's own staged outputs and working folders: those in the temporary folder and
// in every folder it staged a file in. For a quit that cuts runs short, whose own clean-up never
// runs; its list stays for the next start, which sweeps what a job still running wrote after this.
// Returns the names removed. Blocking.
QStringList removeOwnLeftovers();

// The folder of the owners' lists of staging folders: <application support>/staging.
QString stagingRecordsFolder();

// For every list of an owner that has ended: removes the leftovers of ended processes in each
// folder it names, then the list. Returns the names removed. Blocking.
QStringList sweepRecordedStagingFolders();

}  // namespace fenwa
