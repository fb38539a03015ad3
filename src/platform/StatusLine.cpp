/*
 * Paints a flat strip with one line of text, elided to the width TextRoom() gives. The setters
 * store a value and call update(), and paintEvent reads the stored values when Qt next repaints.
 */
#include "platform/StatusLine.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/AccessibleControls.h"

namespace zotp {

StatusLine::StatusLine(QWidget* parent)
    : QWidget(parent), m_textColor(0x20, 0x20, 0x20), m_background(0xE8, 0xEC, 0xF2) {
    InstallAccessibleControls();
}

void StatusLine::SetText(const QString& text, Qt::Alignment horizontal) {
    const bool changed = m_text != text;
    m_text = text;
    // Vertical flags are dropped because paintEvent adds AlignVCenter itself.
    m_alignment = horizontal & Qt::AlignHorizontal_Mask;
    update();
    if (changed) {
        NotifyAccessibleChange(this, QAccessible::NameChanged);
    }
}

void StatusLine::SetTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void StatusLine::SetBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

QSize StatusLine::sizeHint() const {
    return QSize(200, fontMetrics().height() + 8);
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    painter.setPen(m_background.darker(115));
    painter.drawLine(rect().topLeft(), rect().topRight());
    painter.setPen(m_textColor);
    // The 6 px start matches the left inset in TextRoom(), which takes 6 off both sides: a 200 px
    // strip leaves 188 for text.
    const QRect area(QPoint(6, 0), TextRoom());
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, area.width());
    painter.drawText(area, Qt::AlignVCenter | m_alignment | Qt::TextSingleLine, shown);
}

}  // namespace zotp
