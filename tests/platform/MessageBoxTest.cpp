// The themed message box: answers given in advance, and the real box answered by its buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "platform/DialogBase.h"
#include "platform/MessageBox.h"
#include "platform/Pictures.h"

namespace zotp {
namespace {

// Drives the message box both through answers queued in advance and through the real window, whose
// buttons are found by object name and pressed while Show blocks. A test that wants the real
// window arms WhenBoxOpens first and then calls Show: the timer fires inside the modal loop, the
// callback inspects and answers the box, and Show returns the answer for the final check. The
// content built here makes the second button the default, so a box that simply preferred its first
// button would be noticed. Queued answers are static state, which the fixture clears after each
// test.
MessageBox::Content Question() {
    MessageBox::Content content;
    content.caption = QStringLiteral("Question");
    content.text = QStringLiteral("Upgrade now?");
    content.icon = MessageBox::Icon::Question;
    content.firstButton = QStringLiteral("Yes");
    content.secondButton = QStringLiteral("No");
    content.defaultButton = MessageBox::kSecondButton;
    return content;
}

// Runs `act` on the open box as soon as the modal loop shows it.
void WhenBoxOpens(std::function<void(QWidget*)> act) {
    // The box opens only later, inside Show, so the timer has to outlive this function: it lives
    // on the heap and deletes itself once it has found a box.
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (QWidget* box = MessageBox::OpenBox(); box != nullptr && box->isVisible()) {
            // Stopped before `act` runs: a click or key in `act` may process events, and another
            // tick would then call it a second time. Deletion is deferred because this code runs
            // inside the timer's own signal.
            poll->stop();
            poll->deleteLater();
            act(box);
        }
    });
    poll->start(5);
}

class MessageBoxTest : public ::testing::Test {
protected:
    // A test that ends early can leave answers queued, and a leftover would answer a later test's
    // box without ever showing it.
    void TearDown() override { MessageBox::ClearAutoAnswers(); }
};

TEST_F(MessageBoxTest, AutoAnswersAreUsedInOrderWithoutShowingABox) {
    MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 2);
    // 402 is the second button's id, the answer queued first. The first button's answer stays
    // queued for the next Show.
    EXPECT_EQ(MessageBox::Show(nullptr, Question()), 402);
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text, QStringLiteral("Upgrade now?"));
    MessageBox::Content plain;
    plain.caption = QStringLiteral("Tips");
    plain.text = QStringLiteral("Missing language.json file");
    plain.icon = MessageBox::Icon::Stop;
    plain.firstButton = QStringLiteral("OK");
    EXPECT_EQ(MessageBox::Show(nullptr, plain), 401);
    EXPECT_EQ(MessageBox::LastShown()->caption, QStringLiteral("Tips"));
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 0);
    EXPECT_EQ(MessageBox::OpenBox(), nullptr);
}

TEST_F(MessageBoxTest, PressedButtonGivesItsId) {
    for (const int id : {MessageBox::kFirstButton, MessageBox::kSecondButton}) {
        WhenBoxOpens([id](QWidget* box) {
            // Each button's object name carries its id, so 401 is looked up as "msgBoxButton401".
            auto* button = box->findChild<QPushButton*>(QStringLiteral("msgBoxButton%1").arg(id));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        // Blocks until the click above closes the box. The callback serves one box only, which is
        // why it is armed anew for each id.
        EXPECT_EQ(MessageBox::Show(nullptr, Question()), id);
    }
}

TEST_F(MessageBoxTest, BoxShowsTextButtonsAndDefault) {
    WhenBoxOpens([](QWidget* box) {
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Question"));
        // QIcon has no equality operator; equal cache keys show that both are the same icon.
        EXPECT_EQ(box->windowIcon().cacheKey(), Pictures::AppIcon().cacheKey());
        auto* text = box->findChild<QLabel*>(QStringLiteral("msgBoxText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text(), QStringLiteral("Upgrade now?"));
        auto* yes = box->findChild<QPushButton*>(QStringLiteral("msgBoxButton401"));
        auto* no = box->findChild<QPushButton*>(QStringLiteral("msgBoxButton402"));
        ASSERT_NE(yes, nullptr);
        ASSERT_NE(no, nullptr);
        EXPECT_EQ(yes->text(), QStringLiteral("Yes"));
        // "Yes" stands first but must not be the default, because the content names the second
        // button.
        EXPECT_FALSE(yes->isDefault());
        EXPECT_TRUE(no->isDefault());
        // Escape closes the box without choosing a button, so Show reports kNoButton even though a
        // default button is set.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(MessageBox::Show(nullptr, Question()), MessageBox::kNoButton);
}

TEST_F(MessageBoxTest, PlainBoxHasOneButton) {
    MessageBox::Content plain;
    plain.text = QStringLiteral("Done");
    plain.firstButton = QStringLiteral("OK");
    WhenBoxOpens([](QWidget* box) {
        // No second button text was given, so no second button may exist, not even a hidden one:
        // findChildren would count it.
        EXPECT_EQ(box->findChildren<QPushButton*>().size(), 1);
        auto* ok = box->findChild<QPushButton*>(QStringLiteral("msgBoxButton401"));
        ASSERT_NE(ok, nullptr);
        // The content leaves defaultButton untouched, and the only button still has to become the
        // default.
        EXPECT_TRUE(ok->isDefault());
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(MessageBox::Show(nullptr, plain), 401);
}

TEST_F(MessageBoxTest, EnterInABoxOverADialogAnswersTheBoxNotTheDialog) {
    struct Owner : DialogBase {
        // Counts the Enter keys that reach the dialog itself; any value above zero means the key
        // went past the box.
        int enters = 0;
        void OnEnter() override { ++enters; }
    } owner;
    owner.resize(300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    WhenBoxOpens([](QWidget* box) {
        auto* no = box->findChild<QPushButton*>(QStringLiteral("msgBoxButton402"));
        ASSERT_NE(no, nullptr);
        // Return is pressed on "No" itself, so the box has to answer with the second button and
        // use the key up there.
        QTest::keyClick(no, Qt::Key_Return);
    });
    EXPECT_EQ(MessageBox::Show(&owner, Question()), MessageBox::kSecondButton);
    EXPECT_EQ(owner.enters, 0);
}

TEST_F(MessageBoxTest, BoxBelongsToItsDialogCentredOverItAndTopMostWithIt) {
    // Both states are tried, so a box that is always or never top-most fails one of the two
    // rounds.
    for (const bool topMost : {false, true}) {
        DialogBase owner;
        owner.resize(420, 300);
        owner.MoveTopLeft(QPoint(60, 40));
        owner.SetTopMost(topMost);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        QWidget* child = owner.Client();
        WhenBoxOpens([&owner, topMost](QWidget* box) {
            EXPECT_EQ(box->parentWidget(), &owner);
            // The native window must exist before its transient parent can be read on the next
            // step.
            ASSERT_NE(box->windowHandle(), nullptr);
            // The widget parent alone says nothing about the window system; the transient parent
            // is what ties the two native windows together.
            EXPECT_EQ(box->windowHandle()->transientParent(), owner.windowHandle());
            const QPoint offset = box->frameGeometry().center() - owner.frameGeometry().center();
            // Centres are whole pixels, so halving odd sizes may shift each axis by one: an offset
            // of 1,1 has length 2 and still passes.
            EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
            EXPECT_EQ(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), topMost);
            QTest::keyClick(box, Qt::Key_Escape);
        });
        // Asked from a control of the dialog: the box still belongs to the dialog's window.
        EXPECT_EQ(MessageBox::Show(child, Question()), MessageBox::kNoButton);
        // The recorded owner is the control the caller passed, while the box's parent is the
        // dialog that holds it.
        EXPECT_EQ(MessageBox::LastOwner(), child);
    }
}

TEST_F(MessageBoxTest, BoxOfAHiddenOrNoOwnerStandsAloneOnTheScreen) {
    DialogBase hidden;
    hidden.resize(420, 300);
    // Top-most is set on the hidden dialog so that the flag check below proves that nothing is
    // taken over from an owner that is not visible.
    hidden.SetTopMost(true);
    // The casts give both entries the type QWidget*; without them the list's element type could
    // not be deduced.
    for (QWidget* owner : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(&hidden)}) {
        WhenBoxOpens([](QWidget* box) {
            EXPECT_EQ(box->parentWidget(), nullptr);
            EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            const QRect screen = box->screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(box->frameGeometry()));
            const QPoint offset = box->frameGeometry().center() - screen.center();
            EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        EXPECT_EQ(MessageBox::Show(owner, Question()), MessageBox::kNoButton);
    }
}

TEST_F(MessageBoxTest, BoxOverADialogAtTheScreenEdgeStaysOnTheScreen) {
    DialogBase owner;
    owner.resize(200, 120);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // Read before the move, and captured by value below, so the box is judged against the screen
    // on which the dialog first appeared.
    const QRect screen = owner.screen()->availableGeometry();
    // The dialog's middle lands about 50 px from the right edge (150 minus half of 200) and on the
    // bottom edge (60 minus half of 120). A box merely centred there would hang halfway off the
    // screen.
    owner.MoveTopLeft(QPoint(screen.right() - 150, screen.bottom() - 60));
    WhenBoxOpens([screen](QWidget* box) {
        const QRect frame = box->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
            << " on " << screen.width() << "x" << screen.height();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(MessageBox::Show(&owner, Question()), MessageBox::kNoButton);
}

}  // namespace
}  // namespace zotp
