// Placing dialogs at the shared remembered position and saving it after a caption drag.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/WindowPosition.h"
#include "platform/DialogBase.h"
#include "platform/ScreenMetrics.h"
#include "shell/ShellGlobals.h"
#include "trace/TraceLog.h"

namespace zotp {

namespace {

std::optional<ScreenInfo>& ScreenOverride() {
    static std::optional<ScreenInfo> screen;
    return screen;
}

// The screen a dialog placed at `topLeft` is to be kept on: the one under that point, else the
// primary one. Under a test's screen, that screen when it is the only one; else nothing known.
ScreenArea ScreenAreaAt(QPoint topLeft) {
    if (const auto& screen = ScreenOverride()) {
        if (screen->monitorCount != 1) {
            return {};
        }
        return {0, 0, static_cast<int>(screen->width), static_cast<int>(screen->height)};
    }
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {};
    }
    const QRect area = screen->geometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

}  // namespace

void SetScreenInfoForTesting(const std::optional<ScreenInfo>& screen) {
    ScreenOverride() = screen;
}

ScreenInfo CurrentScreenInfo() {
    if (ScreenOverride()) {
        return *ScreenOverride();
    }
    return {static_cast<double>(ScreenMetrics::PrimaryWidth()),
            static_cast<double>(ScreenMetrics::PrimaryHeight()), ScreenMetrics::ScreenCount()};
}

void PlaceDialog(QWidget* dialog) {
    if (dialog == nullptr) {
        return;
    }
    CWindowPosition& position = GetWindowPosition();
    int x = 0;
    int y = 0;
    const ScreenInfo screen = CurrentScreenInfo();
    if (!position.PointFileExists() || !position.ReadPoint(x, y, screen)) {
        const QSize size = dialog->frameGeometry().size();
        const ScreenPoint centre =
            CentredPoint(static_cast<int>(screen.width), static_cast<int>(screen.height),
                         size.width(), size.height());
        x = centre.cx;
        y = centre.cy;
        position.WritePoint(x, y);
    }
    // A point remembered on a larger screen, or at its very edge, would leave part of the
    // dialog out of reach: the dialog moves inside; the remembered point stays as it is.
    const QSize size = dialog->frameGeometry().size();
    const ScreenPoint inside =
        KeepOnScreen({x, y}, size.width(), size.height(), ScreenAreaAt(QPoint(x, y)));
    x = inside.cx;
    y = inside.cy;
    auto* base = qobject_cast<DialogBase*>(dialog);
    if (isForce) {
        TraceLog("isForce = true");
        if (base != nullptr) {
            base->SetTopMost(true);
        }
    } else {
        TraceLog("isForce = false");
    }
    if (base != nullptr) {
        base->MoveTopLeft(QPoint(x, y));
    } else {
        dialog->move(x, y);
    }
}

void PlaceLoginDialog(QWidget* loginDialog) {
    if (loginDialog == nullptr) {
        return;
    }
    PlaceDialog(loginDialog);
    if (auto* pin = loginDialog->findChild<QWidget*>(QString::fromLatin1(kLoginPinFieldName))) {
        pin->setFocus(Qt::OtherFocusReason);
    }
}

void SaveDialogPosition(QWidget* dialog, int senderIndex) {
    if (dialog == nullptr) {
        return;
    }
    TraceLog("WM_NCLBUTTONUP");
    const QPoint topLeft = dialog->frameGeometry().topLeft();
    GetWindowPosition().WritePoint(topLeft.x(), topLeft.y());
    SendMainMessage(static_cast<std::uintptr_t>(senderIndex), iMESSAGE_MOVE_ALLDLG);
}

}  // namespace zotp
