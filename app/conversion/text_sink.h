#pragma once

// The output of a converter that writes as it reads: text gathered in buf goes
// to the staged file in blocks and lands under the output's name only at
// commit(). Each block written is a point where a cancelled conversion stops
// (CancelScope): the staged file then goes, and an earlier output stays.

#include <QString>

#include <string>
#include <string_view>

#include "core/atomic_file.h"
#include "core/cancel_token.h"

namespace fenwa {

class TextSink {
public:
    static constexpr std::size_t kFlushBytes = std::size_t(1) << 20;

    explicit TextSink(const QString& path) : file_(path) { buf.reserve(kFlushBytes + 65536); }
    void maybeFlush() {
        if (buf.size() >= kFlushBytes) flush();
    }
    void flush() {
        CancelScope::check();
        file_.write(buf);
        buf.clear();
    }
    void commit() {
        flush();
        file_.commit();
    }

    std::string buf;

private:
    AtomicFile file_;
};

// CR LF, and then a lone CR, become LF, across the pieces of a text fed in order.
class LineEndNormaliser {
public:
    void append(std::string& out, std::string_view text) {
        for (const char c : text) {
            if (pendingCr_) {
                pendingCr_ = false;
                out += '\n';
                if (c == '\n') continue;
            }
            if (c == '\r') pendingCr_ = true;
            else out += c;
        }
    }
    void finish(std::string& out) {
        if (pendingCr_) out += '\n';
        pendingCr_ = false;
    }

private:
    bool pendingCr_ = false;
};

}  // namespace fenwa
