// Placing dialogs at the shared remembered position and saving it after a caption drag.
#include <QWidget>

#include "app/ShellGlobals.h"
#include "app/TraceLog.h"
#include "app/WindowPosition.h"
#include "platform/DialogBase.h"
#include "platform/ScreenMetrics.h"

namespace zotp {

namespace {

std::optional<ScreenInfo>& ScreenOverride() {
    static std::optional<ScreenInfo> screen;
    return screen;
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
