// Draws the captcha: four bold dot-font digits in dark colours on a light background with a
// little pale noise, compressed as a baseline colour JPEG of 120 x 40 pixels.
#pragma once

#include <string>

namespace zotp::devserver {

inline constexpr int kCaptchaWidth = 120;
inline constexpr int kCaptchaHeight = 40;

// JPEG bytes of the picture of digits (characters other than 0-9 are left blank);
// empty on failure.
std::string MakeCaptchaJpeg(const std::string& digits);

}  // namespace zotp::devserver
