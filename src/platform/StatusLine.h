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

    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetTextColor(const QColor& color);
    void SetBackgroundColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_textColor;
    QColor m_background;
};

}  // namespace zotp
