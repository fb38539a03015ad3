// A line edit with a grey prompt while empty and an information tip that opens beside it when it
// gets the focus (and on request); the tip stays beside the edit when its window is moved.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QString>

class QLabel;

namespace zotp {

class PromptEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PromptEdit(QWidget* parent = nullptr);
    ~PromptEdit() override;

    void SetPrompt(const QString& prompt) { setPlaceholderText(prompt); }
    QString Prompt() const { return placeholderText(); }
    // Room for the prompt, as the line edit lays out its text; a longer prompt is cut.
    QSize PromptRoom() const;
    // The tip shown beside the edit when it gets the focus; empty means none.
    void SetTip(const QString& text) { m_tip = text; }
    QString Tip() const { return m_tip; }
    void ShowTip();
    void HideTip();
    bool IsTipShown() const;
    // Only the digits 0 to 9 can be typed or pasted.
    void SetDigitsOnly(bool on);
    void SetPassword(bool on);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeTip();

    QString m_tip;
    QPointer<QLabel> m_tipWindow;
};

}  // namespace zotp
