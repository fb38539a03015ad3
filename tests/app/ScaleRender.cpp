// Draws the unlock dialog and the main tabbed window with its OTP page at the screen scale this
// process was started with (QT_SCALE_FACTOR) into PNG files, for the scale test to compare.
// Usage: zotp_test_scale_render OUTPUT_DIR (with XDG_DATA_HOME and HOME set to a private folder)
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "clock/Clock.h"
#include "i18n/Language.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "platform/DialogBase.h"
#include "storage/CurrentCredential.h"

namespace {

bool Save(QWidget* widget, const QDir& dir, const char* name) {
    const QPixmap picture = widget->grab();
    return !picture.isNull() && picture.save(dir.filePath(QString::fromLatin1(name)));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zotp_test_scale_render OUTPUT_DIR\n");
        return 2;
    }
    using namespace zotp;
    if (EnsureCatalogueLoaded() != 0) {
        std::fprintf(stderr, "language.json beside the program is missing\n");
        return 1;
    }
    SetLanType("eng");
    g_Language.GetShowList("eng");
    DialogBase::SetCaptionTitle(QString::fromStdU16String(g_Language.m_strTitle));
    // The same code in both runs: a fixed clock and key.
    FixedClock clock(1700000000);
    SetClock(&clock);
    CurrentCredential.keyHex = "3132333435363738393031323334353A";
    CurrentCredential.itCode = "scaletester";

    const QDir dir(QString::fromLocal8Bit(argv[1]));
    CLoginDlg login;
    login.show();
    COtpMainDlg window;
    window.StartOtpPage();
    window.show();
    if (!QTest::qWaitForWindowExposed(&login) || !QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    auto* logo = login.findChild<QLabel*>(QStringLiteral("LoginPicture"));
    auto* copy = window.findChild<QPushButton*>(QStringLiteral("OtpCopyButton"));
    if (logo == nullptr || copy == nullptr) {
        return 1;
    }
    const bool saved = Save(&login, dir, "unlock.png") && Save(logo, dir, "unlock-logo.png") &&
                       Save(&window, dir, "main.png") && Save(copy, dir, "otp-copy.png");
    SetClock(nullptr);
    return saved ? 0 : 1;
}
