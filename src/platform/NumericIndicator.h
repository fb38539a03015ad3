// A row of digit cells showing a number, with leading zeros, and an optional animation from the
// old to the new value.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace zotp {

class NumericIndicator : public QWidget {
    Q_OBJECT
public:
    explicit NumericIndicator(QWidget* parent = nullptr);

    void SetCells(int cells);  // number of digit cells, at least 1
    int Cells() const { return m_cells; }
    void SetDecimals(int decimals);
    int Decimals() const { return m_decimals; }
    void SetSeparatorWidth(int pixels);
    void SetLeadingZeros(bool on);  // on by default
    void SetDigitColor(const QColor& color);

    // Sets the value; with `animationMs` > 0 the shown digits run from the old value to the new
    // one in that time. Value() is the new value at once, also while the digits still run.
    void SetValue(double value, int animationMs = 0);
    double Value() const { return m_value; }
    // The value the digits show at this moment.
    double ShownValue() const { return m_shown; }
    // The text of the cells at this moment, e.g. "012345" for 12345 in six cells.
    QString ShownText() const;
    // The text for any value with these settings.
    QString TextFor(double value) const;
    bool IsAnimating() const;
    void FinishAnimation();

    // Off: every later SetValue shows its value at once (tests).
    static void SetAnimationsEnabled(bool enabled);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Layout {
        qreal cellWidth = 0;
        QSize imageSize;  // whole pixels covering one cell
    };
    Layout CellLayout(int cells) const;
    QImage BlankCell(const QSize& size) const;
    const QImage& Glyph(QChar c, const Layout& layout);
    void ClearCache();

    int m_cells = 6;
    int m_decimals = 0;
    int m_separatorWidth = 2;
    bool m_leadingZeros = true;
    QColor m_color;
    double m_value = 0;
    double m_shown = 0;
    QVariantAnimation* m_animation = nullptr;
    // The drawn cell and digits for the current size, cells and colour.
    QImage m_face;
    QHash<QChar, QImage> m_glyphs;
    int m_cacheCells = 0;
    qreal m_cacheRatio = 0;
};

}  // namespace zotp
