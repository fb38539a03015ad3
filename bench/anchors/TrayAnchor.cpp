// Anchor: a bare Qt tray program (an icon and a Quit menu), the least a tray program does.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "platform/ReadySignal.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    QSystemTrayIcon tray{QIcon(picture)};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("anchor"));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray.show();
    }
    zotp::SignalReadyWhenLoopRuns();
    return app.exec();
}
