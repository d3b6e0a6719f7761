/*
 * Builds a changed copy of the state and leaves the original untouched: given values are applied
 * first, then the clear flags.
 */
#include "compression/compression_state.h"

namespace fenwa {

CompressionState CompressionState::copyWith(const Changes& c) const {
    CompressionState s = *this;
    if (c.filePath) s.filePath = c.filePath;
    if (c.format) s.format = c.format;
    if (c.sizeBytes) s.sizeBytes = c.sizeBytes;
    if (c.op) s.op = *c.op;
    if (c.status) s.status = *c.status;
    if (c.progress) s.progress = *c.progress;
    if (c.result) s.result = c.result;
    if (c.error) s.error = c.error;
    if (c.profileName) s.profileName = c.profileName;
    if (c.warnings) s.warnings = *c.warnings;
    // Clearing the path leaves format and sizeBytes as they were; having no clear flag, those two
    // can be replaced here but not emptied.
    if (c.clearFilePath) s.filePath.reset();
    if (c.clearResult) s.result.reset();
    if (c.clearError) s.error.reset();
    if (c.clearProfileName) s.profileName.reset();
    return s;
}

}  // namespace fenwa
