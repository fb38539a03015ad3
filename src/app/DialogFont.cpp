// Dialog fonts that follow the user's font settings in the per-user settings store.
#include <QFont>
#include <QString>
#include <algorithm>
#include <cmath>

#include "app/FontRules.h"
#include "platform/SettingsStore.h"
#include "shell/ShellGlobals.h"

namespace zotp {

namespace {

// The store's heights are negative character heights in pixels.
int HeightOf(const QFont& font) {
    // pixelSize() is -1 for a font set in points, so a positive value means the pixel size can be
    // used directly and only needs its sign turned.
    if (font.pixelSize() > 0) {
        return -font.pixelSize();
    }
    // A point is 1/72 inch and the store's pixels count 96 to the inch, so 9 pt gives 9 * 96 / 72
    // = 12 and is returned as -12; 10 pt gives 13.33 and is rounded to -13.
    return -static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

// Each value is asked for with Contains first, so a missing one stays an empty optional and
// ResolveDialogFont falls back to the base font. The defaults passed to the getters therefore
// don't stand for "not set".
FontSettings ReadFontSettings() {
    const SettingsStore store;
    FontSettings settings;
    if (store.Contains(QStringLiteral("FontWeight"))) {
        settings.weight = store.GetInt(QStringLiteral("FontWeight"), 400);
    }
    if (store.Contains(QStringLiteral("FontHeight"))) {
        settings.height = store.GetInt(QStringLiteral("FontHeight"), -12);
    }
    if (store.Contains(QStringLiteral("FontName"))) {
        settings.face = store.GetString(QStringLiteral("FontName"), {}).toStdU16String();
    }
    return settings;
}

}  // namespace

// Converts the base font to the store's units, lets ResolveDialogFont merge in the settings, then
// writes the result onto a copy of the base, so properties other than weight, size and family
// carry over. With a 9 pt base, an adjustment of 2 and no stored height, -12 - 2 = -14 becomes 14
// pixels; a stored -16 gives 16 whatever the adjustment.
QFont MakeDialogFont(const QFont& base, int adjustment) {
    const FontSpec baseSpec{base.weight(), HeightOf(base), base.family().toStdU16String()};
    const FontSpec resolved = ResolveDialogFont(baseSpec, ReadFontSettings(), adjustment);
    QFont font = base;
    // The weight can come straight from the settings store, so it is held to 1..1000, the range Qt
    // accepts.
    font.setWeight(static_cast<QFont::Weight>(std::clamp(resolved.weight, 1, 1000)));
    // Qt wants a positive pixel size: the sign of the height is dropped, and a height of 0 becomes
    // 1.
    font.setPixelSize(std::max(1, std::abs(resolved.height)));
    font.setFamily(QString::fromStdU16String(resolved.face));
    return font;
}

}  // namespace zotp
