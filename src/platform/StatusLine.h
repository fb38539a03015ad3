// A one-line status bar: a flat strip with a text, cut with an ellipsis when too long.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace zotp {

class StatusLine : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // The text is shown left-aligned unless another horizontal alignment is given.
    void SetText(const QString& text, Qt::Alignment horizontal = Qt::AlignLeft);
    QString Text() const { return m_text; }
    Qt::Alignment TextAlignment() const { return m_alignment; }
    void SetTextColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);
    QSize sizeHint() const override;
    // Room for the text; a longer text ends with an ellipsis.
    QSize TextRoom() const { return rect().adjusted(6, 0, -6, 0).size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    QColor m_textColor;
    QColor m_background;
};

}  // namespace zotp
