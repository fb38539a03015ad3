// The program's private window messages, their codes, and the dialog indices.
// The numbers are part of the program's design: every sender and receiver uses these.
#pragma once

namespace zotp {

inline constexpr unsigned kWmUser = 0x0400;

// Private messages; the code travels in lParam.
inline constexpr unsigned WM_TRAY_NOTIFY = kWmUser + 100;       // 1124
inline constexpr unsigned WM_MAIN_MESSAGE = kWmUser + 101;      // 1125
inline constexpr unsigned WM_REG_MESSAGE = kWmUser + 102;       // 1126
inline constexpr unsigned WM_PROGRESS_MESSAGE = kWmUser + 103;  // 1127
inline constexpr unsigned WM_DEVICE_CHECK = kWmUser + 104;      // 1128
inline constexpr unsigned WM_LOGIN_MESSAGE = kWmUser + 105;     // 1129

// Codes of WM_MAIN_MESSAGE (and, where the tables say so, of the other messages).
inline constexpr int iMESSAGE_MOVE_ALLDLG = 201;
inline constexpr int iMESSAGE_SHOW_NEXTDLG = 202;
// 301: to the main window, a newer version exists; to the upgrade dialog, a step of its
// download routine (wParam: one of the kStep values below).
inline constexpr int iMESSAGE_NEED_UPGRADE = 301;
inline constexpr int iMESSAGE_SHOW_UPGRADE = 302;
// To the upgrade dialog: the download's progress (wParam: per mille of the announced total).
inline constexpr int iMESSAGE_DOWNLOAD_PROGRESS = 303;
inline constexpr int iMESSAGE_NEW_VERSION = 304;  // to the upgrade dialog: a newer version exists
inline constexpr int iMESSAGE_ACTIVATE = 305;
inline constexpr int iMESSAGE_CHECK_DEVICE = 306;
inline constexpr int iMESSAGE_DEVICE_MISMATCH = 307;    // device check: not this device
inline constexpr int iMESSAGE_NO_NEW_VERSION = 308;     // to the upgrade dialog
inline constexpr int iMESSAGE_CAPTCHA_RETRY = 309;      // registration: fetch a new captcha
inline constexpr int iMESSAGE_ASK_UPGRADE_LATER = 310;  // registration: ask after 3 seconds
inline constexpr int iMESSAGE_CHECK_FAILED = 311;  // to the upgrade dialog: the tray check failed
inline constexpr int iMESSAGE_UPGRADE_CLOSED = 312;
inline constexpr int iMESSAGE_CONFIG_CLOSED = 313;
// Device check: this PC's clock is far from the server's (wParam: PC minus server, seconds,
// as a signed value).
inline constexpr int iMESSAGE_CLOCK_OFF = 314;

// Steps of the upgrade's download routine (wParam of WM_PROGRESS_MESSAGE code 301), as the
// upgrade dialog shows them.
inline constexpr int kStepDownloadStarts = 1;
inline constexpr int kStepDownloadFailed = 2;
inline constexpr int kStepDownloadDone = 3;
inline constexpr int kStepCheckBegins = 4;
inline constexpr int kStepNotTrusted = 5;
inline constexpr int kStepTrusted = 6;
inline constexpr int kStepInstallerStarts = 7;
inline constexpr int kStepStartFailed = 8;
inline constexpr int kStepInstallerFinished = 9;
inline constexpr int kStepAfterFinish = 10;
// The installer ran but ended with a failure (a non-zero status or a signal): nothing may
// have been installed, so the upgrade stays on offer.
inline constexpr int kStepInstallerFailed = 11;

// Tray notification codes (lParam of WM_TRAY_NOTIFY) and the tray icon id.
inline constexpr int kTrayIconId = 129;
inline constexpr int kTrayLeftDoubleClick = 515;
inline constexpr int kTrayRightButtonUp = 517;

// Tray menu commands.
inline constexpr int ID_TRAY_CONFIGURE = 32771;
inline constexpr int ID_TRAY_SHOW = 32772;
inline constexpr int ID_TRAY_QUIT = 32773;
inline constexpr int ID_TRAY_UPGRADE = 32774;
// Copies the current code, as the code page's Copy button does; in the menu while unlocked.
inline constexpr int ID_TRAY_COPYCODE = 32775;

// Answers of ShowMsgBox.
inline constexpr int kMsgBoxFirstButton = 401;
inline constexpr int kMsgBoxSecondButton = 402;

// Dialog indices.
enum DialogIndex : int {
    DLG_NONE = 0,
    DLG_OTPMAIN = 1,
    DLG_LOGIN = 2,
    DLG_SETPIN = 3,
    DLG_MODIFYPIN = 4,
    DLG_REG = 5,
    DLG_TRAYCONFIG = 6,
};

}  // namespace zotp
