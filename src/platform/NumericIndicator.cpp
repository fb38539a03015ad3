#include "platform/NumericIndicator.h"

#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace zotp {

namespace {

bool g_animationsEnabled = true;

}  // namespace

NumericIndicator::NumericIndicator(QWidget* parent)
    : QWidget(parent), m_color(0x1F, 0x3B, 0x5C), m_animation(new QVariantAnimation(this)) {
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_shown = m_value;
        update();
    });
}

void NumericIndicator::SetCells(int cells) {
    m_cells = std::max(1, cells);
    update();
}

void NumericIndicator::SetDecimals(int decimals) {
    m_decimals = std::max(0, decimals);
    update();
}

void NumericIndicator::SetSeparatorWidth(int pixels) {
    m_separatorWidth = std::max(0, pixels);
    update();
}

void NumericIndicator::SetLeadingZeros(bool on) {
    m_leadingZeros = on;
    update();
}

void NumericIndicator::SetDigitColor(const QColor& color) {
    m_color = color;
    update();
}

void NumericIndicator::SetValue(double value, int animationMs) {
    m_animation->stop();
    const double from = m_shown;
    m_value = value;
    if (animationMs <= 0 || !g_animationsEnabled || from == value) {
        m_shown = value;
        update();
        return;
    }
    m_animation->setStartValue(from);
    m_animation->setEndValue(value);
    m_animation->setDuration(animationMs);
    m_animation->start();
}

QString NumericIndicator::ShownText() const {
    return TextFor(m_shown);
}

QString NumericIndicator::TextFor(double value) const {
    // Digits of the integer part fill the cells; the decimals take cells of their own.
    const bool negative = value < 0;
    QString text = QString::number(std::fabs(value), 'f', m_decimals);
    const int integerCells = std::max(1, m_cells - m_decimals);
    QString integerPart = text.section(QLatin1Char('.'), 0, 0);
    const QString decimalPart = text.section(QLatin1Char('.'), 1, 1);
    if (integerPart.size() > integerCells) {
        integerPart = integerPart.right(integerCells);  // only the cells that exist are shown
    }
    const int pad = integerCells - static_cast<int>(integerPart.size()) - (negative ? 1 : 0);
    const QString fill = m_leadingZeros ? QStringLiteral("0") : QStringLiteral(" ");
    integerPart = (negative ? QStringLiteral("-") : QString()) + fill.repeated(std::max(0, pad)) +
                  integerPart;
    return m_decimals > 0 ? integerPart + QLatin1Char('.') + decimalPart : integerPart;
}

bool NumericIndicator::IsAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void NumericIndicator::FinishAnimation() {
    m_animation->stop();
    m_shown = m_value;
    update();
}

void NumericIndicator::SetAnimationsEnabled(bool enabled) {
    g_animationsEnabled = enabled;
}

void NumericIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString text = ShownText().remove(QLatin1Char('.'));
    const int cells = std::max<int>(1, text.size());
    const int gap = m_separatorWidth;
    const qreal cellWidth = (width() - gap * (cells - 1)) / static_cast<qreal>(cells);
    QFont font = this->font();
    // Automatic font size: the digits fill the cell height.
    font.setPixelSize(
        std::max(8, static_cast<int>(std::min<qreal>(height() * 0.8, cellWidth * 1.4))));
    font.setBold(true);
    painter.setFont(font);
    for (int i = 0; i < cells; ++i) {
        const QRectF cell(i * (cellWidth + gap), 0, cellWidth, height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xD0));
        painter.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(m_color);
        painter.drawText(cell, Qt::AlignCenter, text.mid(i, 1));
    }
}

}  // namespace zotp
