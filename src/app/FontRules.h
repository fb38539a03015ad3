// How a dialog font follows the user's font settings. Heights are in the settings
// store's convention: a negative height is the character height in pixels.
#pragma once

#include <optional>
#include <string>

namespace zotp {

struct FontSpec {
    int weight = 400;
    int height = -12;
    std::u16string face;
    bool operator==(const FontSpec&) const = default;
};

// The font settings as read from the per-user store; a missing setting is nothing.
struct FontSettings {
    std::optional<int> weight;
    std::optional<int> height;
    std::optional<std::u16string> face;
};

inline constexpr std::size_t kMaxFontFaceLength = 31;

// Base font with the settings applied. The dialog's adjustment is taken off the base
// height only when no height is stored; a stored height is used unchanged. The face is
// cut to at most 31 characters.
FontSpec ResolveDialogFont(const FontSpec& base, const FontSettings& settings, int adjustment);

}  // namespace zotp
