/*
 * Shows a tip in a separate top-level label, created on demand and discarded on each hide. Focus
 * opens it; a key press or loss of focus closes it. While it is shown, the edit filters its
 * window's events so that the tip moves along.
 */
#include "platform/PromptEdit.h"

#include <QStyle>
#include <QStyleOptionFrame>

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpressionValidator>

namespace zotp {

PromptEdit::PromptEdit(QWidget* parent) : QLineEdit(parent) {}

// The tip label is a child of the window, not of this edit, so it would otherwise outlive the
// edit.
PromptEdit::~PromptEdit() {
    HideTip();
}

namespace {

constexpr int kTipGap = 6;
// The line edit's own margin on either side of its text.
constexpr int kLineEditTextMargin = 2;

}  // namespace

// Takes the style's contents area, then removes the text margins and 2 pixels on each side: 200
// wide without text margins leaves 196.
QSize PromptEdit::PromptRoom() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    const QRect text = contents.marginsRemoved(textMargins());
    return QSize(text.width() - 2 * kLineEditTextMargin, text.height());
}

void PromptEdit::ShowTip() {
    if (m_tip.isEmpty() || !isVisible()) {
        return;
    }
    if (m_tipWindow == nullptr) {
        m_tipWindow = new QLabel(window(), Qt::ToolTip);
        m_tipWindow->setObjectName(QStringLiteral("promptEditTip"));
        m_tipWindow->setWordWrap(true);
        m_tipWindow->setTextFormat(Qt::PlainText);
        m_tipWindow->setMargin(6);
        // Twice the edit's width, but at least 240: an edit of 100 gives 240, one of 200 gives
        // 400.
        m_tipWindow->setMaximumWidth(std::max(width() * 2, 240));
        m_tipWindow->setStyleSheet(QStringLiteral(
            "QLabel { background: #fffbe6; color: #3b3b3b; border: 1px solid #c9b458; }"));
    }
    m_tipWindow->setText(m_tip);
    // Must come before placeTip, which centres the tip by its height.
    m_tipWindow->adjustSize();
    placeTip();
    // The tip is a window of its own: it follows a drag of the dialog by its move events.
    window()->installEventFilter(this);
    m_tipWindow->show();
}

void PromptEdit::placeTip() {
    // Beside the edit, centred on it, so the tip never covers the fields below.
    m_tipWindow->move(
        mapToGlobal(QPoint(width() + kTipGap, (height() - m_tipWindow->height()) / 2)));
}

bool PromptEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Move && m_tipWindow != nullptr) {
        placeTip();
    }
    return QLineEdit::eventFilter(watched, event);
}

// Can be called with no tip open. The label is deleted later, from the event loop, but the pointer
// is cleared at once so the next ShowTip builds a new one.
void PromptEdit::HideTip() {
    if (window() != nullptr) {
        window()->removeEventFilter(this);
    }
    if (m_tipWindow != nullptr) {
        m_tipWindow->hide();
        m_tipWindow->deleteLater();
        m_tipWindow = nullptr;
    }
}

bool PromptEdit::IsTipShown() const {
    return m_tipWindow != nullptr && m_tipWindow->isVisible();
}

void PromptEdit::SetDigitsOnly(bool on) {
    if (on) {
        // The pattern also accepts empty text, so the field can be cleared.
        setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    } else {
        setValidator(nullptr);
    }
}

void PromptEdit::SetPassword(bool on) {
    setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal);
}

void PromptEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    ShowTip();
}

void PromptEdit::focusOutEvent(QFocusEvent* event) {
    HideTip();
    QLineEdit::focusOutEvent(event);
}

void PromptEdit::keyPressEvent(QKeyEvent* event) {
    HideTip();  // the tip makes way once the user types
    QLineEdit::keyPressEvent(event);
}

}  // namespace zotp
