// A circular progress indicator with a label and a value text in the middle; it can spin without
// a value (busy) and reports clicks when enabled.
#pragma once

#include <QString>
#include <QWidget>

class QTimer;

namespace zotp {

class CircularGauge : public QWidget {
    Q_OBJECT
public:
    explicit CircularGauge(QWidget* parent = nullptr);

    void SetRange(int minimum, int maximum);
    void SetValue(int value);  // clamped to the range
    int Value() const { return m_value; }
    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    // The text in the middle; empty shows the value as a percentage ("42%").
    void SetValueText(const QString& text);
    QString ValueText() const;
    void SetLabel(const QString& label);
    QString Label() const { return m_label; }
    // Endless spinning without a value (the busy indicator).
    void SetSpinning(bool spinning);
    bool IsSpinning() const;
    // A control id the program can give, sent along with clicks.
    void SetControlId(int id) { m_controlId = id; }
    int ControlId() const { return m_controlId; }

signals:
    // Left click or Space while enabled; carries ControlId().
    void clicked(int controlId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    QString m_valueText;
    QString m_label;
    int m_controlId = 0;
    int m_angle = 0;
    QTimer* m_spin;
};

}  // namespace zotp
