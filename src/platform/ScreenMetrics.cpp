/*
 * Reads the screen data from Qt afresh on each call; without an application object or a screen,
 * the sizes and the count come out as 0.
 */
#include "platform/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>

namespace zotp {

namespace {

QRect PrimaryGeometry() {
    if (qGuiApp == nullptr || QGuiApplication::primaryScreen() == nullptr) {
        return {};
    }
    return QGuiApplication::primaryScreen()->geometry();
}

}  // namespace

int ScreenMetrics::PrimaryWidth() {
    return PrimaryGeometry().width();
}

int ScreenMetrics::PrimaryHeight() {
    return PrimaryGeometry().height();
}

int ScreenMetrics::ScreenCount() {
    return qGuiApp != nullptr ? static_cast<int>(QGuiApplication::screens().size()) : 0;
}

}  // namespace zotp
