/*
 * Shows a number as a row of painted cells and can run the digits from the old value to a new one.
 * m_value is the target and changes at once; m_shown is what the digits display and follows it
 * through the animation's valueChanged signal. Each paint formats m_shown, drops the decimal point
 * and copies cached images of the cell and its characters. Changes of size, font, colour or
 * spacing must clear that cache, or old images would be drawn again.
 */
#include "platform/NumericIndicator.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "platform/AccessibleControls.h"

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
    // Ends exactly on the target, whatever the last interpolated step gave.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_shown = m_value;
        update();
    });
    InstallAccessibleControls();
}

void NumericIndicator::SetCells(int cells) {
    m_cells = std::max(1, cells);
    ClearCache();
    update();
}

void NumericIndicator::SetDecimals(int decimals) {
    // The cache is kept: the digit images do not depend on the decimals, and paintEvent notices a
    // changed cell count itself.
    m_decimals = std::max(0, decimals);
    update();
}

void NumericIndicator::SetSeparatorWidth(int pixels) {
    m_separatorWidth = std::max(0, pixels);
    ClearCache();
    update();
}

void NumericIndicator::SetLeadingZeros(bool on) {
    m_leadingZeros = on;
    update();
}

void NumericIndicator::SetDigitColor(const QColor& color) {
    m_color = color;
    ClearCache();
    update();
}

void NumericIndicator::SetValue(double value, int animationMs) {
    m_animation->stop();
    // A new run starts from the digits now visible, not from the old target. If a run from 0 to
    // 100 is interrupted at 40 by SetValue(10), the digits go from 40 to 10.
    const double from = m_shown;
    const bool changed = m_value != value;
    m_value = value;
    // Announced once with the new target, so assistive tools are not notified for each animation
    // frame.
    if (changed) {
        NotifyAccessibleChange(this, QAccessible::NameChanged);
    }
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

// With 6 cells and 2 decimals, 4 cells are left for the integer part. The value -3.5 gives "3.50",
// the sign takes one cell and two zeros pad the rest: "-003.50". An integer part that is too long
// loses its leading digits, so 1234567 in 6 cells without decimals reads "234567".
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

// stop() does not emit finished, so the target has to be copied to the shown value here.
void NumericIndicator::FinishAnimation() {
    m_animation->stop();
    m_shown = m_value;
    update();
}

void NumericIndicator::SetAnimationsEnabled(bool enabled) {
    g_animationsEnabled = enabled;
}

void NumericIndicator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ClearCache();
}

void NumericIndicator::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        ClearCache();
    }
}

void NumericIndicator::ClearCache() {
    // The null face is what makes the next paintEvent rebuild the cache.
    m_face = QImage();
    m_glyphs.clear();
    m_cacheCells = 0;
}

NumericIndicator::Layout NumericIndicator::CellLayout(int cells) const {
    Layout layout;
    // The separators lie between cells, so there is one fewer than cells: 101 pixels with 6 cells
    // and 2-pixel separators give 91 / 6, about 15.17. The image is rounded up to 16 pixels so it
    // covers the whole cell.
    layout.cellWidth = (width() - m_separatorWidth * (cells - 1)) / static_cast<qreal>(cells);
    layout.imageSize =
        QSize(std::max(1, static_cast<int>(std::ceil(layout.cellWidth))), std::max(1, height()));
    return layout;
}

QImage NumericIndicator::BlankCell(const QSize& size) const {
    const qreal ratio = devicePixelRatioF();
    // Allocated in device pixels and tagged with the ratio, so callers paint in logical pixels and
    // stay sharp on dense screens. The fill is needed because a new QImage is uninitialised.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// The reference points into the hash, and a later insertion can invalidate it, so use it before
// asking for another glyph.
const QImage& NumericIndicator::Glyph(QChar c, const Layout& layout) {
    auto found = m_glyphs.find(c);
    if (found != m_glyphs.end()) {
        return found.value();
    }
    QImage image = BlankCell(layout.imageSize);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    // Automatic font size: the digits fill the cell height.
    font.setPixelSize(
        std::max(8, static_cast<int>(std::min<qreal>(height() * 0.8, layout.cellWidth * 1.4))));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_color);
    // The font size is limited by height and width: a cell 40 high and 20 wide gives the smaller
    // of 32 and 28 pixels.
    painter.drawText(QRectF(0, 0, layout.cellWidth, height()), Qt::AlignCenter, QString(c));
    painter.end();
    return m_glyphs.insert(c, image).value();
}

// Every cell is drawn from images made once per size: the pale cell and the digit in it.
// A frame of the digit animation is then a few small copies, where drawing the shapes and
// the large glyphs (drawn as outlines above 64 pixels) would hand each fill of many rows to
// the raster engine's thread pool.
void NumericIndicator::paintEvent(QPaintEvent*) {
    const QString text = ShownText().remove(QLatin1Char('.'));
    // Counted from the text, not from m_cells, because the integer part keeps at least one cell: 2
    // cells with 2 decimals draw 3.
    const int cells = std::max<int>(1, text.size());
    const Layout layout = CellLayout(cells);
    const qreal ratio = devicePixelRatioF();
    if (m_face.isNull() || m_cacheCells != cells || m_cacheRatio != ratio) {
        ClearCache();
        m_cacheCells = cells;
        m_cacheRatio = ratio;
        m_face = BlankCell(layout.imageSize);
        QPainter painter(&m_face);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xD0));
        painter.drawRoundedRect(
            QRectF(0, 0, layout.cellWidth, height()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    QPainter painter(this);
    for (int i = 0; i < cells; ++i) {
        // Each position is rounded from the exact product, so errors do not add up. At a pitch of
        // 17.17 the sixth cell starts at 86, where adding a rounded 17 each time would give 85.
        const QPoint at(static_cast<int>(std::lround(i * (layout.cellWidth + m_separatorWidth))),
                        0);
        painter.drawImage(at, m_face);
        if (i < text.size()) {
            painter.drawImage(at, Glyph(text.at(i), layout));
        }
    }
}

}  // namespace zotp
