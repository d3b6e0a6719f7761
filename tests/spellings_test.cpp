// Forms that have one home in app/, checked over its code (tests are not read): each rule names
// what it looks for, where that form may stand, and why it lives there only. A rule that is off
// waits for the change that removes its form; whoever lands that change turns it on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file as the rules see it, read from disk by readApp or planted by hand in the second test. The
// path has forward slashes, since rules compare it with texts such as "cloud/ui/".
struct SourceFile {
    std::string path;  // relative to app/
    // Index 0 is the file's first line, without its line feed; breaches adds one when it reports.
    std::vector<std::string> lines;
};

// The code of a line: what stands before a "//" comment.
std::string codeOf(const std::string& line) {
    // The cut is purely textual: the first "//" on the line ends its code, wherever it stands, and
    // a line that begins with one has no code left.
    const size_t comment = line.find("//");
    return comment == std::string::npos ? line : line.substr(0, comment);
}

// rules() fills this by designated initializers, so the members must be named in the order
// declared here, and `allowed` and `on` may be left out. breaches asks `applies` once per file,
// then `form` for each line, and `allowed` just for lines where the form was found.
struct Rule {
    // The planted lines of the second test refer to a rule by this text, so a rule renamed here is
    // renamed there too.
    const char* name;
    const char* why;
    std::function<bool(const std::string& code)> form;     // finds the form in a line's code
    std::function<bool(const std::string& path)> applies;  // the files the rule reads: all but the form's home
    // Takes the whole file and a zero-based index, because the reason for an exception may stand
    // in a comment or on the line above, which `form` does not see. Left null, it admits nothing.
    std::function<bool(const SourceFile& file, size_t line)> allowed = nullptr;  // a line the rule admits
    // When false, rulesOn drops the rule and app/ is not held to it, but the planted lines still
    // exercise it.
    bool on = true;
};

// The expression is compiled once and kept in the closure, not rebuilt for each line. It may match
// anywhere in the code, so a form that must open the line carries its own ^. A malformed
// expression throws std::regex_error while rules() builds the list.
std::function<bool(const std::string&)> pattern(const char* re) {
    return [form = std::regex(re)](const std::string& code) { return std::regex_search(code, form); };
}

// A bare prefix test, so the folder is given with its closing slash: "core" would also take a path
// such as "corex/a.h".
bool isUnder(const std::string& path, const std::string& folder) { return path.starts_with(folder); }
// Names a header and its source together: "core/worker" covers core/worker.h and core/worker.cpp,
// while core/worker_x.cpp stays under the rule.
bool isNamed(const std::string& path, const std::string& stem) {
    return path == stem + ".h" || path == stem + ".cpp";
}
bool anywhere(const std::string&) { return true; }

// A comment on the line, or on the line above, that says `words`.
bool saidBeside(const SourceFile& file, size_t line, const std::string& words) {
    // The search for the words starts at the "//", so the same words in the code before it do not
    // count. Case matters: "Same pass" would not satisfy "same pass".
    auto says = [&](const std::string& l) {
        const size_t comment = l.find("//");
        return comment != std::string::npos && l.find(words, comment) != std::string::npos;
    };
    // The index is unsigned, so line - 1 on the first line would wrap round without the test. A
    // comment of several lines above the code must have the words in its last line.
    return says(file.lines[line]) || (line > 0 && says(file.lines[line - 1]));
}

// A decimal integer literal that is a whole number of MiB, 1 MiB or more.
bool hasMiBLiteral(const std::string& code) {
    // The suffix stays outside the captured digits, so 8388608LL gives 8388608. The word
    // boundaries keep hexadecimal out: in 0x100000 no run of digits stands alone. The lookahead
    // drops the whole part of a floating number such as 9223372036854775808.0.
    static const std::regex literal(R"(\b([0-9]+)[uUlL]*\b(?!\.))");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), literal); it != std::sregex_iterator(); ++it) {
        const std::string digits = (*it)[1].str();
        // Nineteen digits are at most 9999999999999999999, which fits in 64 unsigned bits. A
        // longer run could make std::stoull throw and end the test, so it is passed over.
        if (digits.size() > 19) continue;
        const unsigned long long value = std::stoull(digits);
        // 10485760 is 10 x 1048576 and is found; 1048577 leaves 1 and is not. The lower bound is
        // there for 0, whose remainder is also zero.
        if (value >= 1048576 && value % 1048576 == 0) return true;
    }
    return false;
}

// Builds a new list on each call, so a caller may move rules out of it. A new rule needs planted
// lines in the second test as well: at least one that breaks it and one that it lets stand.
std::vector<Rule> rules() {
    return {
        {.name = "whole-file write outside core",
         .why = "a file written whole goes through core/atomic_file.h (AtomicFile, writeFileAtomically), and a "
                "staged output lands through core/owned_files.h: temporary file, rename, nothing partial left",
         .form = pattern(R"(\bQSaveFile\b|\bstd::rename\s*\()"),
         .applies = [](const std::string& p) { return !isUnder(p, "core/"); }},
        {.name = "one-thread pool made by hand",
         .why = "a pool whose jobs keep their order is serialPool(name) (core/worker.h)",
         .form = pattern(R"(setMaxThreadCount\s*\(\s*1\s*\))"),
         .applies = [](const std::string& p) { return !isNamed(p, "core/worker"); }},
        {.name = "provider branch in cloud/ui",
         .why = "the cloud screens read the provider table (cloud/accounts/cloud_providers.h); only a provider's "
                "look, its icon and colour and its set-up steps, is chosen by its value",
         .form = pattern(R"(CloudProviderType::)"),
         .applies =
             [](const std::string& p) {
                 // Two homes are left out here. The provider table needs no exception, since
                 // cloud/accounts/ lies outside the folder the rule reads.
                 return isUnder(p, "cloud/ui/") && !isNamed(p, "cloud/ui/provider_icons") &&
                        !isNamed(p, "cloud/ui/provider_setup_guide");
             }},
        {.name = "provider header in cloud/ui",
         .why = "the screens reach a provider through its row of the table; SFTP's host-key question is the one "
                "provider interface a screen implements",
         .form = pattern(R"re(^\s*#\s*include\s+"cloud/providers/)re"),
         .applies = [](const std::string& p) { return isUnder(p, "cloud/ui/"); },
         .allowed =
             [](const SourceFile& f, size_t n) {
                 // The quotes are part of the searched text, so this one header passes and its
                 // neighbour cloud/providers/sftp/sftp_uploader.h is still a breach.
                 return f.lines[n].find("\"cloud/providers/sftp/host_key_prompt.h\"") != std::string::npos;
             }},
        {.name = "zero single shot",
         .why = "work for a later turn of the event loop goes through inLaterTurn (core/later_turn.h); a zero "
                "QTimer::singleShot is a queued call that runs in the same pass as the others queued, and is "
                "written only where that is meant, said by a comment with \"same pass\" on its line or the one above",
         .form = pattern(R"(\bsingleShot\s*\(\s*0(ms)?\s*,)"),
         .applies = anywhere,
         .allowed = [](const SourceFile& f, size_t n) { return saidBeside(f, n, "same pass"); }},
        {.name = "byte size in MiB written out",
         .why = "a size of whole MiB is a multiple of kMiB or kGiB (core/units.h), which says it is bytes and "
                "which unit; a count of rows or cells that happens to be such a number is named as one",
         .form = hasMiBLiteral,
         .applies = [](const std::string& p) { return !isNamed(p, "core/units"); },
         .allowed =
             [](const SourceFile& f, size_t n) {
                 // The name must start with k and end in Rows or Cells right before the "=", as in
                 // kMaxSheetRows = 1048576. It is sought in the code alone, so a comment that
                 // mentions such a name admits nothing.
                 static const std::regex count(R"(\bk\w*(Rows|Cells)\s*=)");
                 return std::regex_search(codeOf(f.lines[n]), count);
             }},
        {.name = "notifier checked by hand",
         .why = "a notifier's coroutine takes a RunGuard (core/run_guard.h) and checks `if (!run)`; a QPointer "
                "to itself is the widgets' form",
         .form = pattern(R"(QPointer<\s*\w*Notifier\s*>\s+self\b)"),
         .applies = anywhere},
        {.name = "worker awaited in an operand",
         .why = "g++ 12 with QCoro destroys a temporary built inside a co_await operand twice: the awaitable of "
                "runOnWorker (core/worker.h) or onStoreWorker (model/store_io.h) is named first, then awaited",
         .form = pattern(R"(\bco_await\s+(runOnWorker|onStoreWorker)\s*\()"),
         .applies = anywhere},
        {.name = "state record's Changes written by hand",
         .why = "a record's members, Changes and copyWith come from its one field list (core/state_fields.h), so "
                "a field, its default and its clear flag are written once",
         .form = pattern(R"(\bstruct\s+Changes\b|\bcopyWith\s*\([^)]*\)\s*const\b)"),
         .applies = [](const std::string& p) { return !isNamed(p, "core/state_fields"); }},
        {.name = "state changed by copy",
         .why = "a notifier changes its state with publish({...}) (core/providers.h); a whole state is set only "
                "to start over",
         .form = pattern(R"(\bsetState\s*\(\s*state\s*\(\s*\)\s*\.\s*copyWith\b)"),
         .applies = [](const std::string& p) { return !isNamed(p, "core/providers"); }},
    };
}

// Every line of `files` that breaks one of `rules`, as "<path>:<line>: <rule> (<why>)".
std::vector<std::string> breaches(const std::vector<Rule>& rules, const std::vector<SourceFile>& files) {
    // Results come grouped by rule, then by file and line. A line that breaks two rules is listed
    // twice, which the second test relies on to see that a planted line trips one rule only.
    std::vector<std::string> found;
    for (const Rule& rule : rules)
        for (const SourceFile& file : files) {
            // Asked before the lines are looked at, so a form's home costs no searches.
            if (!rule.applies(file.path)) continue;
            for (size_t n = 0; n < file.lines.size(); ++n) {
                // The form is matched against code without its comment, so prose that names a
                // banned call is no breach.
                if (!rule.form(codeOf(file.lines[n]))) continue;
                if (rule.allowed && rule.allowed(file, n)) continue;
                // The second test compares the start of this text up to the bracket, so a change
                // of format must be made in both places.
                found.push_back(file.path + ":" + std::to_string(n + 1) + ": " + rule.name + " (" + rule.why + ")");
            }
        }
    return found;
}

std::vector<Rule> rulesOn() {
    std::vector<Rule> on;
    // The temporary list lives until the loop ends, so its elements can be moved from; `on` is
    // read before the move.
    for (Rule& rule : rules())
        if (rule.on) on.push_back(std::move(rule));
    return on;
}

// Walks the folder with all its subfolders. The order of the walk is not specified, so the order
// of files in a failure text may differ between machines. A folder that does not exist makes the
// iterator throw.
std::vector<SourceFile> readApp(const fs::path& app) {
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        // The comparison is exact, with the dot and in lower case; files of other kinds are not
        // held to the rules.
        if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
        // generic_string gives forward slashes on every platform, and the path starts below app/,
        // as in "core/units.h"; both are what the rules' path tests expect.
        SourceFile file{fs::relative(entry.path(), app).generic_string(), {}};
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) file.lines.push_back(line);
        files.push_back(std::move(file));
    }
    return files;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

}  // namespace

TEST(AppSpellings, EachFormStandsOnlyInItsHome) {
    const std::vector<SourceFile> files = readApp(fs::path(FENWA_SOURCE_DIR) / "app");
    // Without this floor, a wrong folder or a filter that matches nothing would give no breaches
    // and the test would pass having read nothing.
    ASSERT_GT(files.size(), 100u);
    const std::vector<std::string> found = breaches(rulesOn(), files);
    EXPECT_TRUE(found.empty()) << joined(found);
}

// Each rule, those that are off included, over planted lines: the first of each group is the form
// outside its home, the others are what the rule lets stand.
TEST(AppSpellings, CheckerFindsEachPlantedForm) {
    // Lines before the last are context, such as the comment above a call. The path need not
    // exist, since the rules see just its text.
    struct Plant {
        SourceFile file;
        const char* found;  // the rule named for the file's last line, or nullptr when it passes
    };
    // The passing lines mark each rule's edges: the same form in its home, in a comment, or a near
    // miss such as singleShot(100, ...).
    const Plant plants[] = {
        {{"model/store.cpp", {"    QSaveFile out(path);"}}, "whole-file write outside core"},
        {{"compression/x.cpp", {"#include <QSaveFile>"}}, "whole-file write outside core"},
        {{"cloud/y.cpp", {"    if (std::rename(a, b) != 0) return;"}}, "whole-file write outside core"},
        {{"core/atomic_file.cpp", {"    std::rename(from, to);"}}, nullptr},
        {{"model/store.cpp", {"    // not QSaveFile: see core/atomic_file.h"}}, nullptr},

        {{"automation/watch_folder_notifier.cpp", {"    saves_.setMaxThreadCount(1);"}}, "one-thread pool made by hand"},
        {{"core/worker.cpp", {"        pool->setMaxThreadCount(1);"}}, nullptr},

        {{"cloud/ui/cloud_settings_tab.cpp", {"    if (provider == CloudProviderType::gdrive) return;"}},
         "provider branch in cloud/ui"},
        {{"cloud/ui/provider_icons.cpp", {"    case CloudProviderType::s3: return QColor(0xFF, 0x99, 0x00);"}}, nullptr},
        {{"cloud/ui/provider_setup_guide.cpp", {"    case CloudProviderType::gdrive:"}}, nullptr},
        {{"cloud/ui/credential_inputs.cpp", {"// no CloudProviderType:: branch here"}}, nullptr},
        {{"cloud/accounts/cloud_providers.cpp", {"    {P::s3, CloudProviderType::s3}"}}, nullptr},

        {{"cloud/ui/profile_editor_session.cpp", {"#include \"cloud/providers/s3/s3_browse.h\""}},
         "provider header in cloud/ui"},
        {{"cloud/ui/host_key_dialog.h", {"#include \"cloud/providers/sftp/sftp_uploader.h\""}},
         "provider header in cloud/ui"},
        {{"cloud/ui/host_key_dialog.h", {"#include \"cloud/providers/sftp/host_key_prompt.h\""}}, nullptr},

        {{"compression/ui/about_page.cpp", {"    QTimer::singleShot(0, this, &AboutPage::rebuildLower);"}}, "zero single shot"},
        {{"widgets/file_drop_zone.cpp", {"    QTimer::singleShot(0ms, this, [this] { pickFiles(); });"}}, "zero single shot"},
        {{"shell/terms_screen.cpp", {"    // After the first frame.", "    QTimer::singleShot(0, this, [self] {"}},
         "zero single shot"},
        {{"compression/ui/decompress_page.cpp",
          {"        // In the same pass, once the list has laid out its rows.",
           "        QTimer::singleShot(0, this, &DecompressPage::positionRevealButtons);"}},
         nullptr},
        {{"widgets/x.cpp", {"    QTimer::singleShot(0, this, f);  // same pass: before the paint"}}, nullptr},
        {{"widgets/x.cpp", {"    QTimer::singleShot(100, this, f);"}}, nullptr},
        {{"core/later_turn.h", {"// A zero QTimer::singleShot(0, ...) is a queued call instead."}}, nullptr},

        {{"conversion/file_preview.cpp", {"constexpr qint64 kSmallBinaryBytes = 10485760;"}},
         "byte size in MiB written out"},
        {{"automation/batch_notifier.cpp", {"    if (size >= 10485760 && binary) {"}}, "byte size in MiB written out"},
        {{"core/errors.h", {"inline constexpr qint64 kFrameLimitBytes = 524288000;"}}, "byte size in MiB written out"},
        {{"cloud/providers/s3/s3_uploader.h", {"inline constexpr qint64 kS3PartSize = 8388608LL;"}},
         "byte size in MiB written out"},
        {{"core/units.h", {"inline constexpr qint64 kMiB = 1048576;"}}, nullptr},
        {{"formats/xlsx/xlsx_reader.cpp", {"constexpr int kMaxSheetRows = 1048576;"}}, nullptr},
        {{"conversion/file_preview.cpp", {"    constexpr std::size_t kPreviewCells = 1048576;"}}, nullptr},
        {{"formats/type_inference.cpp", {"    if (d <= -9223372036854775808.0) return min;"}}, nullptr},
        {{"cloud/x.cpp", {"    const qint64 parts = 10000, block = 1048577, mask = 0x100000;"}}, nullptr},
        {{"compression/czl_archive.h", {"//   8 x n     chunk_size[i], at most 629145600 on reading"}}, nullptr},

        {{"model/usage_stats.cpp", {"    QPointer<UsageStatsNotifier> self(this);"}}, "notifier checked by hand"},
        {{"compression/ui/about_page.cpp", {"    QPointer<AboutPage> self(this);"}}, nullptr},

        {{"compression/round_trip.cpp", {"    co_return co_await runOnWorker(std::move(job));"}},
         "worker awaited in an operand"},
        {{"cloud/z.cpp", {"        const int n = co_await runOnWorker([folder] { return count(folder); });"}},
         "worker awaited in an operand"},
        {{"compression/round_trip.cpp", {"    auto hashing = runOnWorker(std::move(job));", "    co_return co_await hashing;"}},
         nullptr},
        {{"model/usage_stats.cpp", {"        co_await onStoreWorker(std::move(save));"}}, "worker awaited in an operand"},
        {{"core/worker.h", {"// never co_await runOnWorker(job) in an operand"}}, nullptr},

        {{"conversion/conversion_notifier.h", {"    struct Changes {"}}, "state record's Changes written by hand"},
        {{"shell/update_notifier.cpp", {"UpdateState UpdateState::copyWith(UpdateStatus next) const {"}},
         "state record's Changes written by hand"},
        {{"core/state_fields.h", {"    struct Changes {                  \\"}}, nullptr},
        {{"cloud/ui/profile_editor_session.cpp", {"    CloudProfile edited = profile_->copyWith({.name = name});"}},
         nullptr},

        {{"shell/update_notifier.cpp", {"    setState(state().copyWith({.status = UpdateStatus::checking}));"}},
         "state changed by copy"},
        {{"compression/benchmark_state.cpp", {"    setState({});"}}, nullptr},
        {{"core/providers.h", {"        setState(state().copyWith(changes));"}}, nullptr},
    };
    for (const Plant& plant : plants) {
        // Uses rules(), not rulesOn(), so a rule that waits is tested too. Every rule reads every
        // plant, so a line meant to pass must pass them all.
        const std::vector<std::string> found = breaches(rules(), {plant.file});
        // The number of lines is also the number of the last one: the two-line plant for
        // shell/terms_screen.cpp must be reported as "shell/terms_screen.cpp:2: ".
        const std::string where = plant.file.path + ":" + std::to_string(plant.file.lines.size()) + ": ";
        if (!plant.found) {
            EXPECT_TRUE(found.empty()) << joined(found);
            // A passing plant must not reach the comparison below, which would append a null
            // pointer to a string.
            continue;
        }
        // An assertion, not an expectation, because found[0] is read next and must exist.
        ASSERT_EQ(found.size(), 1u) << plant.file.path << ": " << joined(found);
        // The closing " (" makes the whole rule name match, not just its beginning.
        EXPECT_TRUE(found[0].starts_with(where + plant.found + " (")) << found[0];
    }
}
