/*
 * Keeps a thread's collectors as a stack linked through previous_, so they must be destroyed in
 * the reverse order of their creation.
 */
#include "formats/conversion_notes.h"

namespace fenwa {

namespace {
thread_local ConversionNotes* current = nullptr;
}

ConversionNotes::ConversionNotes() : previous_(current) { current = this; }

ConversionNotes::~ConversionNotes() { current = previous_; }

QStringList ConversionNotes::take() { return std::exchange(notes_, {}); }

void ConversionNotes::add(const QString& note) {
    if (current) current->notes_ << note;
}

}  // namespace fenwa
