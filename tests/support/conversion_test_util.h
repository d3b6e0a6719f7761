#pragma once

// Helpers of the conversion tests: error texts, and comparing rows of our
// readers with the JSON a peer script printed.

#include <gtest/gtest.h>

#include "formats/cell_value.h"
#include "core/errors.h"
#include "formats/json/json_writer.h"
#include "test_support.h"

namespace fenwa::test {

// The text form of the error f() raises, or "(no error)".
template <class F>
QString errorOf(F f) {
    try {
        f();
    } catch (const Error& e) {
        return e.toString();
    }
    return QStringLiteral("(no error)");
}

// "FormatException: message" -> "message".
inline QString stripTypeName(const QString& text) {
    const auto colon = text.indexOf(QStringLiteral(": "));
    return colon < 0 ? text : text.mid(colon + 2);
}

inline Json asJson(const Value& v) {
    switch (v.index()) {
    case 0: return nullptr;
    case 1: return std::get<bool>(v);
    case 2: return std::get<std::int64_t>(v);
    case 3: return std::get<double>(v);
    default: return std::get<std::string>(v);
    }
}

// Numbers compare as doubles (peers print floats as Python floats).
inline void expectSameRows(const Json& peerRows, const std::vector<ValueRow>& ours, const char* who) {
    ASSERT_EQ(peerRows.size(), ours.size()) << who;
    for (std::size_t j = 0; j < ours.size(); ++j) {
        ASSERT_EQ(peerRows[j].size(), ours[j].size()) << who << " row " << j;
        for (std::size_t c = 0; c < ours[j].size(); ++c) {
            const Json& p = peerRows[j][c];
            const Json o = asJson(ours[j][c]);
            if (p.is_number() && o.is_number())
                EXPECT_DOUBLE_EQ(p.get<double>(), o.get<double>()) << who << " row " << j << " col " << c;
            else
                EXPECT_EQ(p, o) << who << " row " << j << " col " << c;
        }
    }
}

// Runs a script of tests/peers with the peer Python; its stdout parsed as JSON (null when empty).
inline Json runPeerScript(const QString& script, const QStringList& args) {
    const auto r = runProcess(peerPython(), QStringList{sourceDir() + "/tests/peers/" + script} + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out.trimmed().isEmpty() ? Json() : Json::parse(r.out.toStdString());
}

}  // namespace fenwa::test
