// A sliding on/off switch.
#pragma once

#include <QWidget>

namespace zotp {

class OnOffSwitch : public QWidget {
    Q_OBJECT
public:
    explicit OnOffSwitch(QWidget* parent = nullptr);

    bool IsOn() const { return m_on; }
    // Changes the state without emitting toggled().
    void SetOn(bool on);
    void SetControlId(int id) { m_controlId = id; }
    int ControlId() const { return m_controlId; }
    QSize sizeHint() const override;

signals:
    // The user flipped the switch (click or Space); `on` is the new state.
    void toggled(bool on, int controlId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void flip();
    bool m_on = false;
    int m_controlId = 0;
};

}  // namespace zotp
