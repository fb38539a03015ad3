#include "app/FontRules.h"

namespace zotp {

FontSpec ResolveDialogFont(const FontSpec& base, const FontSettings& settings, int adjustment) {
    FontSpec font = base;
    font.weight = settings.weight.value_or(base.weight);
    font.height = settings.height.value_or(base.height) - adjustment;
    font.face = settings.face.value_or(base.face).substr(0, kMaxFontFaceLength);
    // Read the height again with the adjusted value as default: a stored height stands.
    font.height = settings.height.value_or(font.height);
    return font;
}

}  // namespace zotp
