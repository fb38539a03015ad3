/*
 * Draws a push button in layers: the style's bevel, then the picture, then the text, with picture
 * and text laid out as one centred group. SetImage stores the picture, its logical size and its
 * place, and sizeHint, TextRoom and paintEvent all work from these. Padding and gaps enter all
 * three, so a change to one must be carried to the others.
 */
#include "platform/SvgButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "platform/Pictures.h"

namespace zotp {

SvgButton::SvgButton(QWidget* parent) : QPushButton(parent) {}

bool SvgButton::SetImage(const QString& path, QSize size, ImagePlace place) {
    m_image = Pictures::Render(path, size);
    // The size is kept even when rendering failed, so the other methods test m_image for null
    // before they count it.
    m_imageSize = size;
    m_place = place;
    updateGeometry();
    update();
    return !m_image.isNull();
}

QSize SvgButton::sizeHint() const {
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    if (m_image.isNull()) {
        return QPushButton::sizeHint();
    }
    if (m_place == ImagePlace::Above) {
        return QSize(std::max(textSize.width(), m_imageSize.width()) + 16,
                     textSize.height() + m_imageSize.height() + 16);
    }
    // The 24 covers two paddings of 4 and the gap of 6, with 10 to spare.
    return QSize(textSize.width() + m_imageSize.width() + 24,
                 std::max(textSize.height(), m_imageSize.height()) + 10);
}

namespace {

constexpr int kPadding = 4;
constexpr int kGapLeft = 6;
constexpr int kGapAbove = 4;

}  // namespace

QSize SvgButton::TextRoom() const {
    const QRect area = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    if (m_image.isNull()) {
        return area.size();
    }
    if (m_place == ImagePlace::Above) {
        return QSize(area.width(), area.height() - m_imageSize.height() - kGapAbove);
    }
    // This can go negative when the picture is larger than the button.
    return QSize(area.width() - m_imageSize.width() - kGapLeft, area.height());
}

void SvgButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and picture are drawn by hand below, so the style gets neither.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect area = rect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QSize image = m_image.isNull() ? QSize() : m_imageSize;
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    QRect imageRect;
    QRect textRect = area;
    if (m_place == ImagePlace::Above) {
        const int total = image.height() + (image.isEmpty() ? 0 : kGapAbove) + textSize.height();
        const int top = area.top() + (area.height() - total) / 2;
        imageRect = QRect(QPoint(area.center().x() - image.width() / 2, top), image);
        textRect =
            QRect(area.left(), top + total - textSize.height(), area.width(), textSize.height());
    } else {
        // With an area 100 wide, a picture of 16 and a text of 40, total is 62 and the group
        // starts 19 in; the text then starts at 19 + 62 - 40 = 41, just past picture and gap.
        const int total = image.width() + (image.isEmpty() ? 0 : kGapLeft) + textSize.width();
        // The lower bound of 0 keeps the picture inside the area when the group is too wide; the
        // text then runs over on the right.
        const int left = area.left() + std::max(0, (area.width() - total) / 2);
        imageRect = QRect(QPoint(left, area.center().y() - image.height() / 2), image);
        textRect =
            QRect(left + total - textSize.width(), area.top(), textSize.width(), area.height());
    }
    if (!m_image.isNull()) {
        painter.drawPixmap(imageRect, m_image);
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

}  // namespace zotp
