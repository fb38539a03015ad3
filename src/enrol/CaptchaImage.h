// The captcha bitmap of the core as an image the dialog can show.
#pragma once

#include <QImage>

namespace zotp {

struct CaptchaPicture;

// The picture's rows (stored bottom-up, padded to 4 bytes, colour as BGR) as a top-down
// image of its own. The rows are wrapped where they lie and turned upright in one pass;
// no pixel is converted on its own. Null for a picture whose bytes do not hold its rows.
QImage CaptchaToImage(const CaptchaPicture& picture);

}  // namespace zotp
