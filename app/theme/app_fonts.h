#pragma once

#include <QFont>
#include <QString>

namespace fenwa {

// Folder of the application's assets (data/assets beside the application library).
void setAssetsDir(const QString& dir);
QString assetsDir();
QString assetPath(const QString& relative);

// Registers every font file under <assets>/fonts once; answers whether the text fonts were found.
bool registerAppFonts();

// Family names under which the bundled fonts are registered.
QString textFontFamily();       // Inter
QString displayFontFamily();    // Space Grotesk
QString monospaceFontFamily();  // JetBrains Mono
QString iconFontFamily();       // Font Awesome Free (solid is weight 900, regular weight 400)

QFont appFont(const QString& family, double pixelSize, int weight, double letterSpacing = 0);

}  // namespace fenwa
