/*
 * Filters the events of the whole application and runs the callback on input, but consumes
 * nothing, so the windows still get every event.
 */
#include "platform/InputWatcher.h"

#include <QCoreApplication>
#include <QEvent>

namespace zotp {

InputWatcher::InputWatcher(std::function<void()> onUse, QObject* parent)
    : QObject(parent), m_onUse(std::move(onUse)) {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->installEventFilter(this);
    }
}

InputWatcher::~InputWatcher() {
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool InputWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            // Qt also sends input to the native window object, which is not a widget and is
            // skipped here. A press passed on to parent widgets runs the callback again.
            if (watched->isWidgetType() && m_onUse) {
                m_onUse();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zotp
