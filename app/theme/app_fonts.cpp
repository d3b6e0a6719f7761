/*
 * Keeps one process-wide record of the assets folder and the font families in use.
 * registerAppFonts() loads the font files found under that folder and replaces the default family
 * names with those the files report; the getters then hand them out, and appFont() turns a name
 * into a QFont. A different folder must be set before registration succeeds, because later calls
 * do not scan again. Nothing here takes a lock.
 */
#include "theme/app_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace fenwa {
namespace {

struct FontState {
    QString assets;
    bool registered = false;
    QString text = QStringLiteral("Inter");
    QString display = QStringLiteral("Space Grotesk");
    QString mono = QStringLiteral("JetBrains Mono");
    QString icons = QStringLiteral("Font Awesome 6 Free");
};

// Created on first use, so it does not depend on the initialization order of other globals.
FontState& state() {
    static FontState s;
    return s;
}

}  // namespace

void setAssetsDir(const QString& dir) { state().assets = dir; }

QString assetsDir() {
    FontState& s = state();
    // Worked out late because applicationDirPath() needs the application object to exist. The
    // result is stored; setting an empty folder brings the default back.
    if (s.assets.isEmpty()) {
        // Default: data/assets beside the executable (the install layout).
        s.assets = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets"));
    }
    return s.assets;
}

QString assetPath(const QString& relative) { return QDir(assetsDir()).filePath(relative); }

bool registerAppFonts() {
    FontState& s = state();
    if (s.registered) return true;
    const QDir dir(assetPath(QStringLiteral("fonts")));
    bool text = false;
    // Files come in name order and each match overwrites the family, so the last loadable file of
    // a prefix wins.
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) continue;
        // The name comes from the font itself, since that is what QFont looks up, and it may
        // differ from the file name.
        const QString& family = families.first();
        if (file.startsWith(QLatin1String("Inter_"))) {
            s.text = family;
            text = true;
        } else if (file.startsWith(QLatin1String("SpaceGrotesk_"))) {
            s.display = family;
        } else if (file.startsWith(QLatin1String("JetBrainsMono_"))) {
            s.mono = family;
        } else if (file.startsWith(QLatin1String("fa-"))) {
            s.icons = family;
        }
    }
    // Only the Inter text font decides success; without it a later call scans again.
    s.registered = text;
    return text;
}

QString textFontFamily() { return state().text; }
QString displayFontFamily() { return state().display; }
QString monospaceFontFamily() { return state().mono; }
QString iconFontFamily() { return state().icons; }

QFont appFont(const QString& family, double pixelSize, int weight, double letterSpacing) {
    QFont f(family);
    // Qt accepts only pixel sizes above 0: 13.5 becomes 14, and 0.4 is raised to 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

}  // namespace fenwa
