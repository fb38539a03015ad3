// The program's own pictures, compiled into the desktop library, and their rendering.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace zotp {

class Pictures {
public:
    // Resource paths of the pictures (the numbers are the resource ids the dialogs refer to).
    static constexpr const char* kAppIcon = ":/zotp/res/128_app.svg";               // 128
    static constexpr const char* kTrayIcon = ":/zotp/res/tray.svg";                 // tray
    static constexpr const char* kBackground = ":/zotp/res/139_background.svg";     // 139
    static constexpr const char* kLogo = ":/zotp/res/140_logo.svg";                 // 140, 96×96
    static constexpr const char* kClear = ":/zotp/res/144_clear.svg";               // 144
    static constexpr const char* kRegister = ":/zotp/res/145_register.svg";         // 145
    static constexpr const char* kPinPicture = ":/zotp/res/146_pin.svg";            // 146
    static constexpr const char* kWarning = ":/zotp/res/153_warning.svg";           // 153
    static constexpr const char* kTabLogout = ":/zotp/res/160_logout.svg";          // 160
    static constexpr const char* kTabInfo = ":/zotp/res/161_info.svg";              // 161
    static constexpr const char* kTabOtp = ":/zotp/res/162_otp.svg";                // 162
    static constexpr const char* kOk = ":/zotp/res/168_ok.svg";                     // 168
    static constexpr const char* kMenuConfigure = ":/zotp/res/171_configure.svg";   // 171, 1st
    static constexpr const char* kMenuUpgrade = ":/zotp/res/171_upgrade.svg";       // 171, 2nd
    static constexpr const char* kMenuShow = ":/zotp/res/171_show.svg";             // 171, 3rd
    static constexpr const char* kMenuQuit = ":/zotp/res/171_quit.svg";             // 171, 4th
    static constexpr const char* kLanguage = ":/zotp/res/172_language.svg";         // 172
    static constexpr const char* kLanguageRow = ":/zotp/res/174_language_row.svg";  // 174, 32×32
    static constexpr const char* kBusyStrip = ":/zotp/res/180_busy_strip.svg";  // 180, 32 px frames
    static constexpr const char* kCopy = ":/zotp/res/181_copy.svg";             // 181

    // Makes the compiled-in pictures reachable (safe to call often).
    static void Init();
    // Renders an SVG or bitmap at `size` logical pixels for the screen's pixel ratio; a bitmap
    // with an empty `size` keeps its own size. Null when the picture cannot be read.
    static QPixmap Render(const QString& path, QSize size = {});
    // Renders a picture as large as it fits into `box` with its own aspect ratio, never larger
    // than its own size, so a picture control smaller than the picture shows all of it.
    static QPixmap RenderFitted(const QString& path, QSize box);
    static QIcon Icon(const QString& path);
    // The program's icon for its dialogs and message boxes, made once and shared, so each size
    // is drawn once. Each window is given it itself: the tray icon's own window never shows
    // one, so it is never drawn for that window.
    static QIcon AppIcon();
    // Cuts a horizontal strip into frames `frameWidth` pixels wide.
    static QList<QPixmap> SplitStrip(const QPixmap& strip, int frameWidth);
};

}  // namespace zotp
