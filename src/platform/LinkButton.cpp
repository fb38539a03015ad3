/*
 * Paints its text as an underlined link and, connected to its own clicked signal, hands a
 * non-empty address to UrlOpener.
 */
#include "platform/LinkButton.h"

#include <QPainter>

#include "platform/UrlOpener.h"

namespace zotp {

LinkButton::LinkButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_address.isEmpty()) {
            UrlOpener::Open(m_address);
        }
    });
}

void LinkButton::SetAddress(const QString& address) {
    m_address = address;
}

// The 4 extra pixels of width cover the 2 that TextRoom() takes off: a 50 pixel text asks for 54
// and has 52 to draw in.
QSize LinkButton::sizeHint() const {
    return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(4, 4);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = this->font();
    font.setUnderline(true);
    painter.setFont(font);
    painter.setPen(isEnabled() ? QColor(0x1A, 0x5F, 0xB4) : QColor(0x8A, 0x96, 0xA3));
    const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, TextRoom().width());
    painter.drawText(rect().adjusted(1, 0, -1, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
    if (hasFocus()) {
        painter.setPen(QPen(QColor(0x1A, 0x5F, 0xB4), 1, Qt::DotLine));
        // A one pixel outline reaches one pixel past the rectangle's size, so unshrunk its right
        // and bottom lines would be clipped.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

}  // namespace zotp
