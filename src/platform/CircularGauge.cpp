/*
 * Paints a ring that shows either a value within a range or, while its timer runs, a turning
 * quarter arc, with a value text and an optional label inside. The setters store their state and
 * ask for a repaint; value and label changes are also reported to assistive technology. Left click
 * and Space emit the same signal with the control id.
 */
#include "platform/CircularGauge.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "platform/AccessibleControls.h"

namespace zotp {

CircularGauge::CircularGauge(QWidget* parent) : QWidget(parent), m_spin(new QTimer(this)) {
    m_spin->setInterval(50);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 12 degrees every 50 ms make a full turn in 30 steps, about 1.5 seconds.
        m_angle = (m_angle + 12) % 360;
        update();
    });
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab while enabled, so what a click does can also be done with Space.
    setFocusPolicy(Qt::StrongFocus);
    InstallAccessibleControls();
}

void CircularGauge::SetRange(int minimum, int maximum) {
    m_min = minimum;
    // A maximum below the minimum is raised to it, since std::clamp needs its bounds in order.
    m_max = std::max(minimum, maximum);
    // Brings the present value into the new range and reports it if that changed it.
    SetValue(m_value);
}

void CircularGauge::SetValue(int value) {
    const int old = m_value;
    m_value = std::clamp(value, m_min, m_max);
    update();
    if (m_value != old && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_value);
        QAccessible::updateAccessibility(&event);
    }
}

void CircularGauge::SetValueText(const QString& text) {
    m_valueText = text;
    update();
}

QString CircularGauge::ValueText() const {
    // While spinning, an empty text stays empty, because a percentage would mean nothing.
    if (!m_valueText.isEmpty() || m_spin->isActive()) {
        return m_valueText;
    }
    const int span = m_max - m_min;
    // Integer division rounds down: 85 in a range of 0 to 200 gives 42. An empty range gives 0
    // instead of dividing by zero.
    const int percent = span > 0 ? (m_value - m_min) * 100 / span : 0;
    return QStringLiteral("%1%").arg(percent);
}

void CircularGauge::SetLabel(const QString& label) {
    m_label = label;
    update();
    NotifyAccessibleChange(this, QAccessible::NameChanged);
}

void CircularGauge::SetSpinning(bool spinning) {
    if (spinning) {
        m_spin->start();
    } else {
        m_spin->stop();
    }
    update();
}

bool CircularGauge::IsSpinning() const {
    return m_spin->isActive();
}

void CircularGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const int pen = std::max(3, side / 12);
    QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // The stroke is centred on the ring's line, so the inset keeps it inside the widget and leaves
    // room for the focus outline.
    ring.adjust(pen, pen, -pen, -pen);
    const QColor track(0xD5, 0xE0, 0xEE);
    const QColor fill = isEnabled() ? QColor(0x2A, 0x62, 0xA8) : QColor(0x9A, 0xA8, 0xB8);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(ring);
    if (hasFocus()) {
        painter.setPen(QPen(fill.darker(130), 1, Qt::DotLine));
        painter.drawEllipse(ring.adjusted(-pen, -pen, pen, pen));
    }
    painter.setPen(QPen(fill, pen, Qt::SolidLine, Qt::RoundCap));
    if (m_spin->isActive()) {
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 90 and subtracting therefore begins at the top and runs clockwise.
        painter.drawArc(ring, (90 - m_angle) * 16, -90 * 16);
    } else if (m_max > m_min) {
        // A value of 42 in 0 to 100 fills 42 * 360 / 100 = 151 degrees.
        const int span = (m_value - m_min) * 360 / (m_max - m_min);
        painter.drawArc(ring, 90 * 16, -span * 16);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF inner = ring.adjusted(pen, pen, -pen, -pen);
    QRectF valueRect = inner;
    if (!m_label.isEmpty()) {
        // With a label the value gets the upper five eighths: for an inner height of 80 that is 40
        // + 10 = 50 pixels, and the label the remaining 30.
        valueRect.setBottom(inner.center().y() + inner.height() / 8);
        QRectF labelRect = inner;
        labelRect.setTop(valueRect.bottom());
        painter.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_label);
    }
    QFont big = font();
    big.setBold(true);
    painter.setFont(big);
    painter.drawText(valueRect, Qt::AlignCenter | Qt::TextWordWrap, ValueText());
}

void CircularGauge::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the gauge does not count as a click.
    if (event->button() == Qt::LeftButton && isEnabled() &&
        rect().contains(event->position().toPoint())) {
        emit clicked(m_controlId);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CircularGauge::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && isEnabled()) {
        emit clicked(m_controlId);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace zotp
