// The common dialog window: Enter, caption drag and double click, close, system menu, keyboard
// move, activation and the shared caption colour.
#include <gtest/gtest.h>

#include <QAction>
#include <QBackingStore>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "platform/DialogBase.h"
#include "platform/Pictures.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"

namespace zotp {
namespace {

// Records what the window reports through its virtual hooks, so tests can count calls and compare
// positions. Only OnClose passes the call on to the base, because the hiding that the tests check
// happens there.
class ProbeDialog : public DialogBase {
public:
    using DialogBase::DialogBase;
    int enters = 0;
    int closes = 0;
    // Top-left positions in the order they were reported, one entry for each finished move.
    std::vector<QPoint> releases;
    std::vector<bool> activations;

protected:
    void OnEnter() override { ++enters; }
    void OnClose() override {
        ++closes;
        DialogBase::OnClose();
    }
    void OnCaptionReleased(QPoint topLeft) override { releases.push_back(topLeft); }
    void OnActivateApp(bool active) override { activations.push_back(active); }
};

class DialogBaseTest : public ::testing::Test {
protected:
    // Shows a dialog at a known position with one edit as the keyboard target, and waits until it
    // is exposed so that mouse and painting tests work on a real window. The edit belongs to the
    // client area and is deleted with it.
    void SetUp() override {
        dialog.SetClientSizeDlu(200, 120);
        dialog.MoveTopLeft(QPoint(100, 100));
        edit = new QLineEdit(dialog.Client());
        edit->setGeometry(dialog.DluRect(10, 10, 80, 14));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }

    // A point halfway down the caption and near its left end, away from the close button. It is
    // relative to the dialog, so it stays valid after a move.
    QPoint CaptionPoint() const { return QPoint(40, dialog.CaptionHeight() / 2); }

    ProbeDialog dialog;
    QLineEdit* edit = nullptr;
};

TEST_F(DialogBaseTest, EnterRunsTheMainActionAndIsConsumed) {
    // The spy would count the edit's own reaction to Enter, which shows whether the dialog took
    // the key before the control did.
    QSignalSpy returned(edit, &QLineEdit::returnPressed);
    // Key_Return is the main key and Key_Enter the one on the number pad; both have to work.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(edit, key);
    }
    EXPECT_EQ(dialog.enters, 2);
    EXPECT_EQ(returned.count(), 0);  // the control never saw it
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(edit, "ab");  // other keys reach the control
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_EQ(dialog.enters, 2);
}

TEST_F(DialogBaseTest, EnterOnAChildPageGoesToItsTopLevelDialogOnly) {
    // The page is itself a dialog, placed in the client area of the first and owned by it. Enter
    // must pass over its own OnEnter, and as a child page it has no caption.
    auto* page = new ProbeDialog(dialog.Client(), DialogBase::Kind::ChildPage);
    auto* inner = new QLineEdit(page->Client());
    page->show();
    QTest::keyClick(inner, Qt::Key_Return);
    EXPECT_EQ(page->enters, 0);
    EXPECT_EQ(dialog.enters, 1);
    EXPECT_EQ(page->CaptionHeight(), 0);
}

TEST_F(DialogBaseTest, CaptionDragMovesAndReleaseReportsTopLeft) {
    const QPoint start = dialog.pos();
    QTest::mousePress(&dialog, Qt::LeftButton, {}, CaptionPoint());
    QTest::mouseMove(&dialog, CaptionPoint() + QPoint(50, 30));
    // The point is relative to the dialog, which has already moved by now. The expected distance
    // of (50, 30) therefore also means that the release does not move it a second time.
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, CaptionPoint() + QPoint(50, 30));
    ASSERT_EQ(dialog.releases.size(), 1u);
    EXPECT_EQ(dialog.releases[0], dialog.pos());
    EXPECT_EQ(dialog.releases[0], start + QPoint(50, 30));
}

TEST_F(DialogBaseTest, AnInformationTipFollowsItsDialogWhenDragged) {
    auto* field = new PromptEdit(dialog.Client());
    field->setGeometry(dialog.DluRect(10, 40, 80, 14));
    field->SetTip(QStringLiteral("Four digits"));
    field->show();
    field->ShowTip();
    ASSERT_TRUE(field->IsTipShown());
    // The tip is found below the dialog in the object tree, yet its position is expected to change
    // with the drag. That holds for a window of its own, placed in screen coordinates; an ordinary
    // child would keep its position.
    const auto* tip = dialog.findChild<QLabel*>(QStringLiteral("promptEditTip"));
    ASSERT_NE(tip, nullptr);
    const QPoint tipBefore = tip->pos();
    const QPoint dialogBefore = dialog.pos();

    QTest::mousePress(&dialog, Qt::LeftButton, {}, CaptionPoint());
    QTest::mouseMove(&dialog, CaptionPoint() + QPoint(70, 45));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, CaptionPoint() + QPoint(70, 45));
    ASSERT_EQ(dialog.pos() - dialogBefore, QPoint(70, 45));
    // Lets pending events run, so a tip that follows the move through an event has caught up
    // before it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(tip->pos() - tipBefore, QPoint(70, 45));
    EXPECT_TRUE(field->IsTipShown());

    // Any other move (the system menu's keyboard move, the screen watch) carries it as well.
    dialog.MoveTopLeft(dialog.pos() + QPoint(-20, 10));
    QCoreApplication::processEvents();
    // Still measured from the position before the drag: 70 - 20 = 50 across and 45 + 10 = 55 down.
    EXPECT_EQ(tip->pos() - tipBefore, QPoint(50, 55));
}

TEST_F(DialogBaseTest, ClickOutsideTheCaptionIsNoCaptionRelease) {
    // The y value lies 60 pixels below the caption, so both events land in the client area.
    const QPoint inClient(40, dialog.CaptionHeight() + 60);
    QTest::mousePress(&dialog, Qt::LeftButton, {}, inClient);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, inClient);
    EXPECT_TRUE(dialog.releases.empty());
}

TEST_F(DialogBaseTest, CaptionDoubleClickDoesNothing) {
    const QRect before = dialog.geometry();
    // A window manager would often maximise on this, so the geometry and the window state are both
    // checked.
    QTest::mouseDClick(&dialog, Qt::LeftButton, {}, CaptionPoint());
    EXPECT_EQ(dialog.geometry(), before);
    EXPECT_EQ(dialog.windowState(), Qt::WindowNoState);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.closes, 0);
}

TEST_F(DialogBaseTest, CloseButtonAndCloseRequestHideWithoutDestroying) {
    // A QPointer turns null when its object is destroyed, so it tells hiding from deleting.
    QPointer<ProbeDialog> alive(&dialog);
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, dialog.CloseButtonRect().center());
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    // close() returns false because the close event is refused, although the dialog does disappear
    // through OnClose.
    EXPECT_FALSE(dialog.close());  // the window manager's close is turned into a hide
    EXPECT_EQ(dialog.closes, 2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(alive.isNull());
    // The close button's click must not count as the end of a caption drag.
    EXPECT_TRUE(dialog.releases.empty());
}

// The program lives in the tray with its dialogs hidden: a hidden dialog holds no pixel
// buffer, and the next showing paints the whole window again.
TEST_F(DialogBaseTest, AHiddenDialogGivesItsPixelsBackAndIsPaintedWholeWhenShownAgain) {
    const QSize full = dialog.backingStore()->size();
    ASSERT_EQ(full, dialog.size());

    dialog.hide();
    // The buffer may be given back only once the hide has been processed.
    QCoreApplication::processEvents();
    const QSize hidden = dialog.backingStore()->size();
    // The product accepts an empty buffer and one of a single pixel, and also an unset QSize,
    // whose -1 by -1 gives 1.
    EXPECT_LE(hidden.width() * hidden.height(), 1);

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();
    EXPECT_EQ(full, dialog.backingStore()->size());
    // What the screen shows is the whole dialog as it paints itself now.
    const QImage shown = dialog.screen()->grabWindow(dialog.winId()).toImage();
    // Both pictures are brought to one format without alpha, so that only visible pixels can make
    // them differ.
    EXPECT_EQ(dialog.grab().toImage().convertToFormat(QImage::Format_RGB32),
              shown.convertToFormat(QImage::Format_RGB32));
}

TEST_F(DialogBaseTest, PressOnCloseButtonReleasedElsewhereDoesNotClose) {
    // The press starts on the button but the release lands on the caption; closing needs both on
    // the button.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, dialog.CloseButtonRect().center());
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, CaptionPoint());
    EXPECT_EQ(dialog.closes, 0);
    EXPECT_TRUE(dialog.isVisible());
}

// The actions are sorted by whether they are enabled and compared by object name, so the check
// does not depend on the language of their texts.
TEST_F(DialogBaseTest, SystemMenuHasMoveAndCloseWithMaximiseDisabled) {
    const QList<QAction*> actions = dialog.SystemMenu()->actions();
    QStringList enabled;
    QStringList disabled;
    for (QAction* action : actions) {
        if (!action->isSeparator()) {
            (action->isEnabled() ? enabled : disabled).append(action->objectName());
        }
    }
    EXPECT_EQ(enabled, QStringList({"systemMenuMove", "systemMenuClose"}));
    EXPECT_EQ(disabled, QStringList({"systemMenuMaximise"}));
    for (QAction* action : actions) {
        if (action->objectName() == "systemMenuClose") {
            // The menu's close has to go through the same OnClose as the button, hence one call
            // and a hidden dialog.
            action->trigger();
        }
    }
    EXPECT_EQ(dialog.closes, 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogBaseTest, KeyboardMoveEndsLikeACaptionRelease) {
    const QPoint start = dialog.pos();
    dialog.BeginKeyboardMove();
    // The keys are sent to the edit, which has the focus, but during the move the dialog has to
    // take them first.
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    // The steps themselves report nothing; only the end of the move does, with the final position.
    EXPECT_TRUE(dialog.releases.empty());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog.IsKeyboardMoving());
    EXPECT_EQ(dialog.enters, 0);  // the Enter ended the move, not the dialog's action
    ASSERT_EQ(dialog.releases.size(), 1u);
    EXPECT_EQ(dialog.releases[0], dialog.pos());
    // Only the direction is checked, so the test does not depend on how far one arrow key moves
    // the window.
    EXPECT_GT(dialog.pos().x(), start.x());
    EXPECT_GT(dialog.pos().y(), start.y());
    EXPECT_TRUE(edit->text().isEmpty());  // the arrows never reached the control
}

TEST_F(DialogBaseTest, HidingDuringAKeyboardMoveGivesTheKeyboardBack) {
    dialog.BeginKeyboardMove();
    // Hiding has to end the move, or the dialog would go on taking keys that belong to the edit
    // when it is shown again.
    dialog.hide();
    dialog.show();
    EXPECT_FALSE(dialog.IsKeyboardMoving());
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text(), QStringLiteral("x"));
    dialog.BeginKeyboardMove();
    QTest::keyClick(edit, Qt::Key_Right);
    // A click in the client area also ends a move, and this one does report its position.
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(40, dialog.CaptionHeight() + 60));
    EXPECT_FALSE(dialog.IsKeyboardMoving());
    // One entry for the whole test: the move cut short by hiding reported nothing, the one ended
    // by the click did.
    ASSERT_EQ(dialog.releases.size(), 1u);
    EXPECT_EQ(dialog.releases[0], dialog.pos());
}

TEST_F(DialogBaseTest, AltSpaceOpensTheSystemMenu) {
    EXPECT_FALSE(dialog.SystemMenu()->isVisible());
    // The test goes on after this key while the menu is open, so the menu has to be shown without
    // blocking. The space must not be typed into the edit either.
    QTest::keyClick(edit, Qt::Key_Space, Qt::AltModifier);
    EXPECT_TRUE(dialog.SystemMenu()->isVisible());
    dialog.SystemMenu()->close();
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(DialogBaseTest, EscapeCancelsAKeyboardMoveAndStillReports) {
    const QPoint start = dialog.pos();
    dialog.BeginKeyboardMove();
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Escape);
    ASSERT_EQ(dialog.releases.size(), 1u);
    // Escape puts the dialog back where the move began and reports that position, so listeners
    // hear of a cancelled move too.
    EXPECT_EQ(dialog.releases[0], start);
    EXPECT_EQ(dialog.pos(), start);
}

TEST_F(DialogBaseTest, ActivationReachesVisibleDialogsOnly) {
    // Never shown, so neither broadcast may reach it, while the visible dialog gets both in order.
    ProbeDialog hidden;
    DialogBase::BroadcastActivateApp(false);
    DialogBase::BroadcastActivateApp(true);
    EXPECT_EQ(dialog.activations, std::vector<bool>({false, true}));
    EXPECT_TRUE(hidden.activations.empty());
}

TEST_F(DialogBaseTest, EveryTopLevelDialogCarriesTheProgramIcon) {
    // QIcon has no equality operator; equal cache keys mean that both share the same icon data.
    EXPECT_EQ(dialog.windowIcon().cacheKey(), Pictures::AppIcon().cacheKey());
    DialogBase other;
    EXPECT_EQ(other.windowIcon().cacheKey(), Pictures::AppIcon().cacheKey());
    EXPECT_FALSE(Pictures::AppIcon().pixmap(32, 32).isNull());
}

TEST_F(DialogBaseTest, CaptionTitleIsTheWindowNameOfEveryTopLevelDialog) {
    // Declared after the fixture's dialog and so destroyed before it, which removes the page from
    // its parent in time. As a child page it must stay without a window title.
    DialogBase page(&dialog, DialogBase::Kind::ChildPage);
    DialogBase::SetCaptionTitle(QStringLiteral("Zentrel OTP V2.0.2 "));
    // The title was set with a space at its end, which the window name leaves out.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zentrel OTP V2.0.2"));
    EXPECT_TRUE(page.windowTitle().isEmpty());
    // A dialog made after the call takes up the current title as well.
    ProbeDialog later;
    EXPECT_EQ(later.windowTitle(), QStringLiteral("Zentrel OTP V2.0.2"));
    // A new language changes the name of the dialogs that already exist.
    DialogBase::SetCaptionTitle(QStringLiteral("Zentrel 动态口令 V2.0.2"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Zentrel 动态口令 V2.0.2"));
    EXPECT_EQ(later.windowTitle(), QStringLiteral("Zentrel 动态口令 V2.0.2"));
    // The title is shared by all dialogs and outlives this test, so it is emptied again.
    DialogBase::SetCaptionTitle(QString());
}

TEST_F(DialogBaseTest, CaptionColourAndTitleAreSharedByAllDialogs) {
    ProbeDialog other;
    DialogBase::SetCaptionTitle(QStringLiteral("ZentrelOTP64V2.0.2"));
    // The lowest byte is red, as in a Windows colour value: 0x908070 gives red 0x70 = 112, green
    // 0x80 = 128 and blue 0x90 = 144.
    DialogBase::SetCaptionColor(DialogBase::ColorFromRef(0x908070));
    EXPECT_EQ(DialogBase::CaptionColor(), QColor(112, 128, 144));
    EXPECT_EQ(DialogBase::CaptionTitle(), QStringLiteral("ZentrelOTP64V2.0.2"));
    // The drawn caption uses the shared colour: look for it in the caption's pixels.
    const QImage caption = dialog.grab(dialog.CaptionRect()).toImage();
    bool found = false;
    for (int y = 0; y < caption.height() && !found; ++y) {
        for (int x = 0; x < caption.width() && !found; ++x) {
            const QColor c = caption.pixelColor(x, y);
            // Each channel may differ by up to 5, and a single matching pixel is enough, because
            // the title and the button cover part of the caption.
            found = std::abs(c.red() - 112) < 6 && std::abs(c.green() - 128) < 6 &&
                    std::abs(c.blue() - 144) < 6;
        }
    }
    EXPECT_TRUE(found);
    DialogBase::SetCaptionColor(DialogBase::ColorFromRef(0xFFFFFF));
    EXPECT_EQ(DialogBase::CaptionColor(), QColor(Qt::white));
}

TEST_F(DialogBaseTest, StatusLineAndPlacementHelpers) {
    dialog.SetStatusText(QStringLiteral("Ready"));
    EXPECT_EQ(dialog.StatusText(), QStringLiteral("Ready"));
    EXPECT_EQ(dialog.Status()->Text(), QStringLiteral("Ready"));
    // QRect counts its last row as the bottom, so a line that ends flush with a client area 200
    // high has its bottom at 199.
    EXPECT_EQ(dialog.Status()->geometry().bottom(), dialog.Client()->height() - 1);
    dialog.MoveTopLeft(QPoint(321, 123));
    EXPECT_EQ(dialog.pos(), QPoint(321, 123));
    dialog.SetTopMost(true);
    EXPECT_TRUE(dialog.IsTopMost());
    // Qt hides a widget when its window flags change, so switching the top-most state has to leave
    // the dialog shown.
    EXPECT_TRUE(dialog.isVisible());
    dialog.SetTopMost(false);
    EXPECT_FALSE(dialog.IsTopMost());
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    // The client area begins on the row right below the caption, without gap or overlap.
    EXPECT_EQ(dialog.Client()->geometry().top(), dialog.CaptionHeight());
}

}  // namespace
}  // namespace zotp
