/*
 * Draws a small framed tool window with its own caption and close cross, and closes it on a click
 * or when a single-shot timer runs out. Both ways go through close(), so closeEvent is the one
 * place that stops the timer and tells listeners. The caption height sets the size of the close
 * button and the top of the content area.
 */
#include "platform/AutoClosePopup.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "platform/DialogUnits.h"

namespace zotp {

AutoClosePopup::AutoClosePopup(QWidget* owner, const QString& title)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_title(title),
      m_content(new QWidget(this)),
      m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("autoClosePopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_content->setObjectName(QStringLiteral("autoClosePopupContent"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::close);
}

int AutoClosePopup::CaptionHeight() const {
    // At a screen scale of 1.5 this gives 33 pixels.
    return static_cast<int>(22 * DialogUnits::ScreenScale());
}

QRect AutoClosePopup::CloseButtonRect() const {
    const int h = CaptionHeight();
    // A square at the right end of the caption: 200 wide and 22 high puts it at x = 178.
    return QRect(width() - h, 0, h, h);
}

void AutoClosePopup::ShowAt(const QPoint& screenPos, int closeAfterMs) {
    move(screenPos);
    show();
    raise();
    if (closeAfterMs > 0) {
        m_timer->start(closeAfterMs);
    }
}

void AutoClosePopup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Leaves one pixel free at the left, right and bottom, where paintEvent draws the frame.
    m_content->setGeometry(1, CaptionHeight(), width() - 2, height() - CaptionHeight() - 1);
}

void AutoClosePopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF5, 0xF7, 0xFA));
    const QRect caption(0, 0, width(), CaptionHeight());
    painter.fillRect(caption, QColor(0x1F, 0x3B, 0x5C));
    painter.setPen(Qt::white);
    const QRect textRect = caption.adjusted(6, 0, -CaptionHeight(), 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(m_title, Qt::ElideRight, textRect.width()));
    const QPoint c = CloseButtonRect().center();
    const int arm = std::max(3, CaptionHeight() / 6);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawLine(c + QPoint(-arm, -arm), c + QPoint(arm, arm));
    painter.drawLine(c + QPoint(-arm, arm), c + QPoint(arm, -arm));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(0x16, 0x2B, 0x44));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void AutoClosePopup::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        CloseButtonRect().contains(event->position().toPoint())) {
        // With WA_DeleteOnClose Qt defers the deletion to the event loop, so the event can still
        // be accepted after this call.
        close();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AutoClosePopup::closeEvent(QCloseEvent* event) {
    m_timer->stop();
    // Sent while the pop-up still exists, so a listener can read from it.
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace zotp
