#include "platform/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <deque>

#include "platform/Pictures.h"

namespace zotp {

namespace {

struct BoxState {
    std::deque<int> answers;
    std::optional<MessageBox::Content> last;
    QPointer<QWidget> lastOwner;
    QPointer<QDialog> open;
};

BoxState& State() {
    static BoxState state;
    return state;
}

QPixmap IconPixmap(MessageBox::Icon icon) {
    QStyle::StandardPixmap which;
    switch (icon) {
        case MessageBox::Icon::Information:
            which = QStyle::SP_MessageBoxInformation;
            break;
        case MessageBox::Icon::Question:
            which = QStyle::SP_MessageBoxQuestion;
            break;
        case MessageBox::Icon::Warning:
            which = QStyle::SP_MessageBoxWarning;
            break;
        case MessageBox::Icon::Stop:
            which = QStyle::SP_MessageBoxCritical;
            break;
        default:
            return {};
    }
    return QApplication::style()->standardIcon(which).pixmap(32, 32);
}

QPushButton* AddButton(QDialog* box, QHBoxLayout* row, const QString& text, int id,
                       bool isDefault) {
    auto* button = new QPushButton(text, box);
    button->setObjectName(QStringLiteral("msgBoxButton%1").arg(id));
    button->setDefault(isDefault);
    button->setAutoDefault(true);
    button->setMinimumWidth(88);
    QObject::connect(button, &QPushButton::clicked, box, [box, id] { box->done(id); });
    row->addWidget(button);
    return button;
}

// The window the box belongs to: the owner's top-level window while it is on screen. A hidden
// owner gives nothing to sit over, so the box then stands alone in the middle of the screen.
QWidget* OwningWindow(QWidget* owner) {
    QWidget* window = owner != nullptr ? owner->window() : nullptr;
    return window != nullptr && window->isVisible() ? window : nullptr;
}

// Centres the box over `over` (or the primary screen) and keeps it, frame included, inside that
// screen. The client area is placed, so a frame the window manager adds later grows around it.
void PlaceBox(QDialog& box, QWidget* over) {
    // Its final size, style sheet and layout applied, before it is placed.
    box.ensurePolished();
    box.layout()->activate();
    box.adjustSize();
    box.winId();  // the native window knows its frame where the platform can tell
    const QMargins frame =
        box.windowHandle() != nullptr ? box.windowHandle()->frameMargins() : QMargins();
    QScreen* screen = over != nullptr ? over->screen() : QGuiApplication::primaryScreen();
    const QRect area =
        screen != nullptr ? screen->availableGeometry().marginsRemoved(frame) : QRect();
    const QRect target = over != nullptr ? over->frameGeometry() : area;
    QRect placed(QPoint(0, 0), box.size());
    placed.moveCenter(target.center());
    if (!area.isEmpty()) {
        placed.moveLeft(
            std::max(area.left(), std::min(placed.left(), area.right() - placed.width())));
        placed.moveTop(
            std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height())));
    }
    box.setGeometry(placed);
}

}  // namespace

int MessageBox::Show(QWidget* owner, const Content& content) {
    BoxState& state = State();
    state.last = content;
    state.lastOwner = owner;
    if (!state.answers.empty()) {
        const int answer = state.answers.front();
        state.answers.pop_front();
        return answer;
    }
    // Owned by the dialog it asks about (its transient parent), so window managers keep it
    // above that dialog. On the heap: an owner destroyed while the box is open takes the box
    // with it.
    QWidget* over = OwningWindow(owner);
    auto* boxWindow = new QDialog(over);
    QPointer<QDialog> guard(boxWindow);
    QDialog& box = *boxWindow;
    box.setObjectName(QStringLiteral("messageBox"));
    box.setWindowTitle(content.caption);
    box.setWindowIcon(Pictures::AppIcon());
    box.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    box.setStyleSheet(QStringLiteral("QDialog { background: #f5f7fa; }"));
    auto* layout = new QVBoxLayout(&box);
    auto* top = new QHBoxLayout();
    const QPixmap icon = IconPixmap(content.icon);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(&box);
        iconLabel->setPixmap(icon);
        iconLabel->setAlignment(Qt::AlignTop);
        top->addWidget(iconLabel);
    }
    auto* text = new QLabel(content.text, &box);
    text->setObjectName(QStringLiteral("msgBoxText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setMinimumWidth(240);
    top->addWidget(text, 1);
    layout->addLayout(top);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    const bool two = !content.secondButton.isEmpty();
    QPushButton* first = AddButton(&box, buttons, content.firstButton, kFirstButton,
                                   !two || content.defaultButton != kSecondButton);
    QPushButton* second = nullptr;
    if (two) {
        second = AddButton(&box, buttons, content.secondButton, kSecondButton,
                           content.defaultButton == kSecondButton);
    }
    layout->addLayout(buttons);
    (second != nullptr && content.defaultButton == kSecondButton ? second : first)->setFocus();
    // A top-most owner would otherwise stay above its own question and swallow the clicks
    // meant for it.
    if (over != nullptr && over->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    PlaceBox(box, over);
    state.open = &box;
    const int result = box.exec();
    state.open = nullptr;
    delete guard.data();
    // Escape and the close box end the dialog with 0 (rejected).
    return result == kFirstButton || result == kSecondButton ? result : kNoButton;
}

void MessageBox::SetAutoAnswer(int answer) {
    State().answers.push_back(answer);
}

void MessageBox::ClearAutoAnswers() {
    State().answers.clear();
}

int MessageBox::PendingAutoAnswers() {
    return static_cast<int>(State().answers.size());
}

std::optional<MessageBox::Content> MessageBox::LastShown() {
    return State().last;
}

QWidget* MessageBox::LastOwner() {
    return State().lastOwner.data();
}

QWidget* MessageBox::OpenBox() {
    return State().open.data();
}

}  // namespace zotp
