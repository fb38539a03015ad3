/*
 * Funnels Qt's application and per-screen signals into the one changed() signal: the constructor
 * hooks up the screens already present, and screenAdded hooks up each later one.
 */
#include "platform/ScreenWatcher.h"

#include <QGuiApplication>
#include <QScreen>

namespace zotp {

ScreenWatcher::ScreenWatcher(QObject* parent) : QObject(parent) {
    auto* app = qGuiApp;
    // Without an application object there is nothing to connect to, and the watcher stays silent.
    if (app == nullptr) {
        return;
    }
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenWatcher::changed);
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit changed();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenWatcher::changed);
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
}

void ScreenWatcher::watch(QScreen* screen) {
    // The connection goes with the screen when it is removed.
    connect(screen, &QScreen::geometryChanged, this, &ScreenWatcher::changed);
}

}  // namespace zotp
