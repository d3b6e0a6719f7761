#pragma once

// An output written under a hidden name beside its final one, put under the final name only when
// the run lands it. Destroying a StagedOutput that was not landed removes what was written, on
// every way out of the run (failure, stale run, owner gone).
//
//   StagedOutput staged(output);
//   write(staged.path());
//   if (!run) co_return;       // the staged file goes with the frame
//   staged.land();             // replaces the output

#include <QString>

#include <exception>

namespace fenwa {

// The error with a working file's path replaced by the user's file wherever a file-system error
// names it, so a message never shows a hidden working name. Other errors come back unchanged.
std::exception_ptr namingUserFile(std::exception_ptr error, const QString& workingPath, const QString& userPath);

class StagedOutput {
public:
    explicit StagedOutput(const QString& output);
    // Takes charge of a file that a service already staged for `output` (at stagingPathFor).
    StagedOutput(const QString& output, const QString& stagedPath);
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    // Where to write: ".fenwa-<pid>-<random>[.<ext>]" in the output's folder (stagingPathFor,
    // owned_files.h; a short output extension stays at the end, so detection sees the same kind).
    const QString& path() const { return path_; }
    const QString& output() const { return output_; }
    // Renames the staged file over the output. Fails with "Cannot write <output>: <reason>" and
    // removes the staged file.
    void land();
    bool landed() const { return landed_; }
    // Passes the staged file to a step that lands or removes it itself; nothing is removed here.
    void handOver() { handedOver_ = true; }
    // A failure while writing the staged file, told about the output (namingUserFile).
    std::exception_ptr namingOutput(std::exception_ptr error) const { return namingUserFile(error, path_, output_); }

private:
    QString output_;
    QString path_;
    bool landed_ = false;
    bool handedOver_ = false;
};

}  // namespace fenwa
