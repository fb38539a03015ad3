/*
 * Paints a two-state switch and flips it on a left click or Space. User input goes through flip,
 * which emits toggled after the change; SetOn repaints and informs assistive tools but emits
 * nothing, so code can set the state without triggering its own handlers.
 */
#include "platform/OnOffSwitch.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/AccessibleControls.h"

namespace zotp {

OnOffSwitch::OnOffSwitch(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    InstallAccessibleControls();
}

void OnOffSwitch::SetOn(bool on) {
    const bool changed = m_on != on;
    m_on = on;
    update();
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        // Marks which state changed, not its new value, so it is true for switching off as well.
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

QSize OnOffSwitch::sizeHint() const {
    return QSize(32, 18);
}

void OnOffSwitch::flip() {
    // The state changes before the signal, so a handler calling IsOn already gets the new value.
    SetOn(!m_on);
    emit toggled(m_on, m_controlId);
}

void OnOffSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor on(0x2A, 0x62, 0xA8);
    QColor off(0xB8, 0xC2, 0xCE);
    if (!isEnabled()) {
        on = on.lighter(150);
        off = off.lighter(120);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? on : off);
    painter.drawRoundedRect(track, radius, radius);
    // The knob keeps a 2-pixel gap inside the track. At 32 by 18 the track is 30 by 16 and the
    // knob 12 wide, starting at x 3 when off and 17 when on.
    const qreal knob = track.height() - 4;
    const qreal x = m_on ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(on.darker(130), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, radius, radius);
    }
}

void OnOffSwitch::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the switch leaves it unchanged, so a press can be cancelled by dragging
    // away.
    if (event->button() == Qt::LeftButton && isEnabled() &&
        rect().contains(event->position().toPoint())) {
        flip();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void OnOffSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && isEnabled()) {
        flip();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zotp
