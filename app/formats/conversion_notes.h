#pragma once

// Notes a converter leaves for the result of its conversion (a column that
// was renamed, say). They are collected on the thread that runs the
// conversion while a ConversionNotes lives there; add() without a collector
// drops the note.

#include <QString>
#include <QStringList>

namespace fenwa {

class ConversionNotes {
public:
    ConversionNotes();
    ~ConversionNotes();
    ConversionNotes(const ConversionNotes&) = delete;
    ConversionNotes& operator=(const ConversionNotes&) = delete;

    QStringList take();
    static void add(const QString& note);

private:
    QStringList notes_;
    ConversionNotes* previous_;
};

}  // namespace fenwa
