/*
 * Ties a staged file's life to its object: the destructor deletes it unless it was landed or
 * handed over.
 */
#include "core/staged_output.h"

#include <QFile>

#include "core/errors.h"
#include "core/owned_files.h"

namespace fenwa {

std::exception_ptr namingUserFile(std::exception_ptr error, const QString& workingPath, const QString& userPath) {
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemException& e) {
        // Without the empty check, an error that carries no path would match an empty workingPath
        // and wrongly name the user's file.
        if (!workingPath.isEmpty() && e.path() == workingPath) return e.withPath(userPath);
    } catch (...) {
    }
    return error;
}

StagedOutput::StagedOutput(const QString& output) : output_(output), path_(stagingPathFor(output)) {}

StagedOutput::StagedOutput(const QString& output, const QString& stagedPath) : output_(output), path_(stagedPath) {}

StagedOutput::~StagedOutput() {
    if (!landed_ && !handedOver_ && !path_.isEmpty()) QFile::remove(path_);
}

void StagedOutput::land() {
    landStaged(path_, output_);
    // Reached only when landStaged returns; if it throws, the destructor still removes the file.
    landed_ = true;
}

}  // namespace fenwa
