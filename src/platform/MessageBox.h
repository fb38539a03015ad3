// The themed message box: caption, text, icon and one or two buttons with the answer ids 401 and
// 402. Tests answer boxes in advance so no modal loop blocks them.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace zotp {

class MessageBox {
public:
    enum class Icon { None, Information, Question, Warning, Stop };

    static constexpr int kFirstButton = 401;
    static constexpr int kSecondButton = 402;
    // Closed without pressing a button (Escape, close box).
    static constexpr int kNoButton = 0;

    struct Content {
        QString caption;
        QString text;
        Icon icon = Icon::None;
        QString firstButton;   // id 401
        QString secondButton;  // id 402; empty: one button only
        int defaultButton = kFirstButton;
    };

    // Shows the box modally and returns the id of the pressed button, or kNoButton. While the
    // window of `owner` (may be null) is on screen the box belongs to it: its transient child,
    // centred over it, and top-most when it is. With a queued auto-answer the box is not shown
    // and that answer is returned.
    static int Show(QWidget* owner, const Content& content);

    // Test seam: the next Show returns `answer` without a modal loop (answers queue in order).
    static void SetAutoAnswer(int answer);
    static void ClearAutoAnswers();
    static int PendingAutoAnswers();
    // What the last Show was asked to display (also when auto-answered).
    static std::optional<Content> LastShown();
    // The owner the last Show was given (also when auto-answered), while it exists.
    static QWidget* LastOwner();
    // The box while it is open (for tests that press its buttons), else nullptr.
    static QWidget* OpenBox();
};

}  // namespace zotp
