#pragma once

// A state record's fields, listed once: its members, its Changes and its copyWith come from that
// list, in its order. Each row is one of
//   F(type, name, default...)        a field Changes sets
//   C(type, name, flag, default...)  a field Changes sets, and its own flag puts back to its default
//   J(type, name, flag, default...)  a field the flag of a C row puts back to its default too
//   K(type, name, default...)        a field Changes leaves alone (an id, what only a reset changes)
// The default may be left out (the field is then value-initialised: none for an optional). Changes
// holds an optional per F, C and J field (an optional field's own type), then the C rows' flags, so
// publish({.status = RunState::done, .clearError = true}) reads in declaration order. copyWith sets
// the values given, then applies the flags set: a flag wins over a value for the same field.
// A type with a comma needs an alias; comments in a list are /* ... */.
//
//   #define FENWA_EXPORT_STATE_FIELDS(F, C, J, K)   (its rows joined by backslashes)
//       K(QString, id)
//       F(RunState, status, RunState::idle)
//       C(std::optional<QString>, error, clearError) /* the last run's, until the next starts */
//   struct ExportState {
//       FENWA_STATE_FIELDS(ExportState, FENWA_EXPORT_STATE_FIELDS)
//       bool operator==(const ExportState&) const = default;
//   };
//   state.copyWith({.status = RunState::running, .clearError = true});

#include <optional>

namespace fenwa::state_fields {

template <class T> struct Change { using Type = std::optional<T>; };
template <class T> struct Change<std::optional<T>> { using Type = std::optional<T>; };
// What Changes holds for a field of type T: an optional T, or T itself when it is an optional.
template <class T> using ChangeOf = typename Change<T>::Type;

}  // namespace fenwa::state_fields

#define FENWA_STATE_NONE(...)
#define FENWA_STATE_MEMBER(Type, name, ...) Type name{__VA_ARGS__};
#define FENWA_STATE_MEMBER_FLAGGED(Type, name, flag, ...) Type name{__VA_ARGS__};
#define FENWA_STATE_CHANGE(Type, name, ...) ::fenwa::state_fields::ChangeOf<Type> name = std::nullopt;
#define FENWA_STATE_FLAG(Type, name, flag, ...) bool flag = false;
#define FENWA_STATE_SET(Type, name, ...) \
    if (c.name) next.name = *c.name;
#define FENWA_STATE_CLEAR(Type, name, flag, ...) \
    if (c.flag) next.name = Type{__VA_ARGS__};

// The members of the record, its Changes and its copyWith, from the record's field list.
#define FENWA_STATE_FIELDS(Record, LIST)                                                                 \
    LIST(FENWA_STATE_MEMBER, FENWA_STATE_MEMBER_FLAGGED, FENWA_STATE_MEMBER_FLAGGED, FENWA_STATE_MEMBER) \
    struct Changes {                                                                                     \
        LIST(FENWA_STATE_CHANGE, FENWA_STATE_CHANGE, FENWA_STATE_CHANGE, FENWA_STATE_NONE)               \
        LIST(FENWA_STATE_NONE, FENWA_STATE_FLAG, FENWA_STATE_NONE, FENWA_STATE_NONE)                     \
    };                                                                                                   \
    Record copyWith(const Changes& c) const {                                                            \
        Record next = *this;                                                                             \
        LIST(FENWA_STATE_SET, FENWA_STATE_SET, FENWA_STATE_SET, FENWA_STATE_NONE)                        \
        LIST(FENWA_STATE_NONE, FENWA_STATE_CLEAR, FENWA_STATE_CLEAR, FENWA_STATE_NONE)                   \
        return next;                                                                                     \
    }
