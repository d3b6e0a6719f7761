// The include lines of app/ follow the library declarations: a file includes headers of its own
// folder, of the libraries its library declares, and never of a higher layer. The declarations
// come from <build>/fenwa_layers.txt, written by fenwa_app_library at configure time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One line of the declarations. Only direct dependencies are kept; nothing here adds the
// dependencies of a dependency.
struct Library {
    std::string name;
    std::string folder;  // relative to app/
    std::set<std::string> depends;
};

// Both maps hold positions in libraries rather than pointers, so they stay right while the vector
// grows. The position also serves as the declaration order that check() compares.
struct Layers {
    std::vector<Library> libraries;  // in declaration order, lowest first
    std::map<std::string, size_t> byFolder;
    std::map<std::string, size_t> byName;
};

struct Include {
    std::string file;  // relative to app/
    int line = 0;
    std::string header;
};

// Reads "name folder dependency..." per line, skipping empty lines and those starting with #.
// "fenwa_model model fenwa_core" gives the name fenwa_model, the folder model and one dependency.
Layers parseLayers(std::istream& in) {
    Layers layers;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        Library lib;
        words >> lib.name >> lib.folder;
        for (std::string dep; words >> dep;) lib.depends.insert(dep);
        // The size before push_back is the index this library is about to get, so both maps must
        // be filled first, and before lib is moved from.
        layers.byFolder[lib.folder] = layers.libraries.size();
        layers.byName[lib.name] = layers.libraries.size();
        layers.libraries.push_back(std::move(lib));
    }
    return layers;
}

// Layer order, lowest first; the ui/ folders of the subsystems sit between automation and shell.
int rankOf(const std::string& folder) {
    // Must come before the lookup by top folder: "compression/ui" would otherwise get 5 from
    // "compression" instead of 7.
    if (folder == "ui" || folder.ends_with("/ui") || folder.find("/ui/") != std::string::npos) return 7;
    // Subfolders share the rank of their top folder: "shell/startup" is looked up as "shell" and
    // gets 8. Without a slash, find gives npos and substr keeps the whole name.
    const std::string top = folder.substr(0, folder.find('/'));
    static const std::map<std::string, int> ranks = {
        {"core", 0},        {"model", 1},      {"formats", 2}, {"theme", 3},      {"widgets", 4},
        {"compression", 5}, {"conversion", 5}, {"cloud", 5},   {"automation", 6}, {"shell", 8},
    };
    const auto it = ranks.find(top);
    // -1 marks a folder the table does not know; check() reports it rather than treating it as the
    // lowest layer.
    return it == ranks.end() ? -1 : it->second;
}

// The services of the subsystems: below their screens, they use no screen parts.
bool isService(const std::string& folder) {
    const int rank = rankOf(folder);
    return rank == 5 || rank == 6;
}

// "shell/startup/startup.h" gives "shell/startup"; a path without a slash gives the empty string.
// Headers and files go through the same cut, so the results can be compared with each other and
// with the declared folders.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Every breach of the layering, one sentence each. existsInApp tells whether a header names a
// file of app/ (includes of other trees are not this test's business).
template <typename Exists>
std::vector<std::string> check(const Layers& layers, const std::vector<Include>& includes, Exists existsInApp) {
    std::vector<std::string> errors;
    // First the declarations are checked against each other, without looking at any file. The
    // else-if chain reports at most one breach per dependency.
    for (size_t i = 0; i < layers.libraries.size(); ++i) {
        const Library& lib = layers.libraries[i];
        const int rank = rankOf(lib.folder);
        if (rank < 0) errors.push_back(lib.name + ": folder " + lib.folder + " has no place in the layer order");
        for (const std::string& dep : lib.depends) {
            const auto it = layers.byName.find(dep);
            if (it == layers.byName.end()) continue;  // the engine and other trees
            const Library& target = layers.libraries[it->second];
            // The comparison includes equality, so a library that names itself is caught too.
            if (it->second >= i)
                errors.push_back(lib.name + " depends on " + dep + ", which is declared after it");
            else if (rank >= 0 && rankOf(target.folder) > rank)
                errors.push_back(lib.name + " depends on " + dep + ", a higher layer");
            else if (isService(lib.folder) && (target.folder == "theme" || target.folder == "widgets"))
                errors.push_back(lib.name + " depends on " + dep + ": services use no screen parts");
        }
    }
    // Then each include is checked against the library of its file's folder. Every branch that
    // reports also ends the turn, so one include gives at most one error.
    for (const Include& inc : includes) {
        const std::string where = inc.file + ":" + std::to_string(inc.line) + " includes \"" + inc.header + "\": ";
        const std::string from = folderOf(inc.file);
        const auto own = layers.byFolder.find(from);
        if (own == layers.byFolder.end()) {
            errors.push_back(where + "folder " + from + " has no library");
            continue;
        }
        const Library& lib = layers.libraries[own->second];
        // Comes before the folder lookup, as "../core" matches no declared folder and the include
        // could slip by as foreign.
        if (inc.header.starts_with("../") || inc.header.starts_with("./")) {
            errors.push_back(where + "relative include");
            continue;
        }
        if (inc.header.starts_with("engine/")) {
            const bool view = inc.header == "engine/engine_view.h";
            // engine_view.h needs fenwa_engine_view itself, while the other engine headers are
            // satisfied by either library. With only fenwa_engine declared,
            // engine/method_channel.h passes and engine/engine_view.h does not.
            const bool ok = lib.depends.count("fenwa_engine_view") || (!view && lib.depends.count("fenwa_engine"));
            if (!ok) errors.push_back(where + lib.name + " does not declare " + (view ? "fenwa_engine_view" : "fenwa_engine"));
            continue;
        }
        const std::string to = folderOf(inc.header);
        if (to == from) continue;
        const auto target = layers.byFolder.find(to);
        if (target == layers.byFolder.end()) {
            // An undeclared folder is a breach only if the header is a file of app/;
            // "gtest/gtest.h" is simply foreign.
            if (existsInApp(inc.header)) errors.push_back(where + "folder " + to + " has no library");
            continue;
        }
        const Library& dep = layers.libraries[target->second];
        // Applies even where the dependency is declared, and to shell/startup as well.
        // shell/app_pages.cpp is let past this rule only and must still meet the declaration check
        // below.
        if (from.starts_with("shell") && rankOf(dep.folder) == 7 && inc.file != "shell/app_pages.cpp") {
            errors.push_back(where + "the shell reaches a subsystem's screens only through shell/app_pages.cpp");
            continue;
        }
        // The dependency must be declared directly. conversion declares formats, and formats
        // declares model, yet conversion including model/enums.h is still an error.
        if (!lib.depends.count(dep.name))
            errors.push_back(where + lib.name + " does not declare " + dep.name +
                             (rankOf(dep.folder) > rankOf(lib.folder) ? " (a higher layer)" : ""));
    }
    return errors;
}

std::vector<Include> readIncludes(const fs::path& app) {
    // Matches quoted includes only, so angle brackets and commented-out lines are passed over. The
    // raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote. Static, so that it is compiled once.
    static const std::regex includeLine(R"re(^\s*#\s*include\s+"([^"]+)")re");
    std::vector<Include> includes;
    for (const auto& entry : fs::recursive_directory_iterator(app)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
        // generic_string() gives forward slashes, the form used by the declarations and the
        // include lines.
        const std::string file = fs::relative(entry.path(), app).generic_string();
        if (folderOf(file).empty()) continue;  // app_main.cpp: the module over every library
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, m, includeLine)) includes.push_back({file, n, m[1].str()});
    }
    return includes;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

TEST(AppLayers, IncludesFollowTheDeclaredLibraries) {
    std::ifstream file(std::string(FENWA_BUILD_DIR) + "/fenwa_layers.txt");
    ASSERT_TRUE(file.is_open()) << "fenwa_layers.txt is written when the build is configured";
    const Layers layers = parseLayers(file);
    // Guards against an empty or misread declaration file before its contents are relied on.
    ASSERT_TRUE(layers.byFolder.count("core") && layers.byFolder.count("shell"));

    const fs::path app = fs::path(FENWA_SOURCE_DIR) / "app";
    const std::vector<Include> includes = readIncludes(app);
    // With no includes read, check() would find nothing wrong and the test would pass without
    // testing anything. One include known to exist, from model/ to core/, shows that the reading
    // works.
    const bool modelIncludesCore = std::any_of(includes.begin(), includes.end(), [](const Include& i) {
        return i.file.starts_with("model/") && i.header.starts_with("core/");
    });
    ASSERT_TRUE(modelIncludesCore) << "the include lines were not read";

    const auto errors = check(layers, includes, [&](const std::string& h) { return fs::exists(app / h); });
    EXPECT_TRUE(errors.empty()) << joined(errors);
}

// The checker itself, over a small declared tree.
TEST(AppLayers, CheckerFindsEachKindOfBreach) {
    // This tree has to be free of breaches itself, since its own errors would be added to those of
    // every case below. theme and widgets are left out on purpose of the two "has no library"
    // cases.
    std::istringstream declared(
        "fenwa_core core\n"
        "fenwa_model model fenwa_core\n"
        "fenwa_formats formats fenwa_model fenwa_core\n"
        "fenwa_compression compression fenwa_model fenwa_core\n"
        "fenwa_conversion conversion fenwa_formats fenwa_core\n"
        "fenwa_compression_ui compression/ui fenwa_compression fenwa_core\n"
        "fenwa_shell_startup shell/startup fenwa_core fenwa_engine\n"
        "fenwa_shell shell fenwa_compression_ui fenwa_core\n");
    const Layers layers = parseLayers(declared);
    const auto noFile = [](const std::string&) { return false; };
    const auto anyFile = [](const std::string&) { return true; };

    struct Case {
        const char* file;
        const char* header;
        const char* expected;  // a piece of the one error, or "" when the include is fine
    };
    const Case cases[] = {
        {"model/store.cpp", "core/errors.h", ""},
        {"model/store.cpp", "model/store.h", ""},
        {"conversion/engine.cpp", "formats/cell_value.h", ""},
        {"conversion/engine.cpp", "model/enums.h", "fenwa_conversion does not declare fenwa_model"},
        {"compression/run.cpp", "conversion/engine.h", "fenwa_compression does not declare fenwa_conversion"},
        {"core/errors.cpp", "model/enums.h", "does not declare fenwa_model (a higher layer)"},
        {"formats/x.cpp", "shell/startup/startup.h", "(a higher layer)"},
        {"shell/startup/startup.cpp", "engine/method_channel.h", ""},
        {"shell/startup/startup.cpp", "engine/engine_view.h", "does not declare fenwa_engine_view"},
        {"model/store.cpp", "engine/method_channel.h", "fenwa_model does not declare fenwa_engine"},
        {"model/store.cpp", "../core/errors.h", "relative include"},
        {"widgets/ring.cpp", "core/errors.h", "folder widgets has no library"},
        {"model/store.cpp", "theme/app_theme.h", "folder theme has no library"},
        {"model/store.cpp", "gtest/gtest.h", ""},
        {"shell/app_pages.cpp", "compression/ui/about_page.h", ""},
        {"shell/app_shell.cpp", "compression/ui/about_page.h", "only through shell/app_pages.cpp"},
    };
    for (const Case& c : cases) {
        const auto exists = std::string(c.header) == "gtest/gtest.h" ? noFile : anyFile;
        const auto errors = check(layers, {{c.file, 1, c.header}}, exists);
        if (*c.expected == '\0') {
            EXPECT_TRUE(errors.empty()) << c.file << " -> " << c.header << ": " << joined(errors);
        } else {
            // An assertion, because errors[0] is read next.
            ASSERT_EQ(errors.size(), 1u) << c.file << " -> " << c.header << ": " << joined(errors);
            EXPECT_NE(errors[0].find(c.expected), std::string::npos) << errors[0];
        }
    }

    // One breach per rule. formats (2) uses theme (3), which is declared earlier, so the rank rule
    // answers and not the order rule; cloud uses widgets; odd has no rank. widgets on theme is
    // allowed. Errors come in declaration order, which the indexes below rely on.
    std::istringstream upward(
        "fenwa_core core\n"
        "fenwa_theme theme fenwa_core\n"
        "fenwa_formats formats fenwa_theme\n"
        "fenwa_widgets widgets fenwa_theme fenwa_core\n"
        "fenwa_cloud cloud fenwa_widgets fenwa_core\n"
        "fenwa_odd odd fenwa_core\n");
    const auto errors = check(parseLayers(upward), {}, noFile);
    ASSERT_EQ(errors.size(), 3u) << joined(errors);
    EXPECT_EQ(errors[0], "fenwa_formats depends on fenwa_theme, a higher layer");
    EXPECT_EQ(errors[1], "fenwa_cloud depends on fenwa_widgets: services use no screen parts");
    EXPECT_EQ(errors[2], "fenwa_odd: folder odd has no place in the layer order");
}

}  // namespace
