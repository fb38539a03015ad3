// The shared widgets: indicator digits, tab veto, pin list, gauge, switch, animation, pop-ups,
// edit with prompt, and the compiled-in pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include "platform/AnimationStrip.h"
#include "platform/AutoClosePopup.h"
#include "platform/BusyPopup.h"
#include "platform/CircularGauge.h"
#include "platform/LinkButton.h"
#include "platform/NumericIndicator.h"
#include "platform/OnOffSwitch.h"
#include "platform/Pictures.h"
#include "platform/PinListBox.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"
#include "platform/SvgButton.h"
#include "platform/TabWindow.h"
#include "platform/TextFit.h"
#include "platform/UrlOpener.h"

namespace zotp {
namespace {

// Drives the shared widgets as a user or a dialog would and checks what they show, report and
// refuse. Tests set a state through the widget's methods, send mouse or key input, and read the
// outcome from getters or a QSignalSpy. Pop-ups delete themselves, so they are held through
// QPointer and awaited with the event loop running. The animation flag and the URL opener are
// static and shared by the whole process, so the tests that change them put them back. The icon
// plugin check needs a process that has not loaded the plugin, so it runs in a child process.
TEST(NumericIndicatorTest, CellsShowLeadingZeros) {
    const struct {
        double value;
        int cells;
        int decimals;
        bool zeros;
        const char* text;
    } cases[] = {
        {12345, 6, 0, true, "012345"},  {0, 6, 0, true, "000000"},   {999999, 6, 0, true, "999999"},
        {7, 3, 0, true, "007"},         {42, 6, 0, false, "    42"}, {3.5, 4, 1, true, "003.5"},
        {123456, 6, 0, true, "123456"}, {1, 1, 0, true, "1"},
    };
    NumericIndicator indicator;
    // One indicator serves all cases, so each case sets every option; one left out would carry
    // over from the case before. The decimal point takes no cell: 3.5 in 4 cells with 1 decimal
    // has the digits 0035 and shows as 003.5.
    for (const auto& c : cases) {
        indicator.SetCells(c.cells);
        indicator.SetDecimals(c.decimals);
        indicator.SetLeadingZeros(c.zeros);
        indicator.SetValue(c.value);
        EXPECT_EQ(indicator.ShownText().toStdString(), c.text) << c.value;
    }
}

TEST(NumericIndicatorTest, AnimationRunsToTheNewValueWhileValueIsNewAtOnce) {
    NumericIndicator indicator;
    indicator.SetValue(111111);
    // With a duration the call returns while the animation still runs: Value() already gives the
    // target, but the shown text may lag behind it.
    indicator.SetValue(12345, 500);
    EXPECT_EQ(indicator.Value(), 12345);  // what a copy during the animation takes
    EXPECT_TRUE(indicator.IsAnimating());
    // No cell count or zero option was set here, so six cells with leading zeros are the defaults.
    EXPECT_EQ(indicator.TextFor(indicator.Value()), QStringLiteral("012345"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !indicator.IsAnimating(); }, 5000));
    EXPECT_EQ(indicator.ShownText(), QStringLiteral("012345"));
    // With animations off, the 500 ms below are ignored and the new text shows at once. The flag
    // is static, so it must be switched on again for the animated case below and for later tests.
    NumericIndicator::SetAnimationsEnabled(false);
    indicator.SetValue(654321, 500);
    EXPECT_FALSE(indicator.IsAnimating());
    EXPECT_EQ(indicator.ShownText(), QStringLiteral("654321"));
    NumericIndicator::SetAnimationsEnabled(true);
    indicator.SetValue(1, 500);
    // Jumps to the final text without waiting for the event loop.
    indicator.FinishAnimation();
    EXPECT_EQ(indicator.ShownText(), QStringLiteral("000001"));
}

// Gives each test a shown window with three tabs and a filter that refuses index 2 and allows the
// others. The filter records each index it is asked about, refused ones included.
class TabWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* label : {"OTP", "Info", "Logout"}) {
            pages.push_back(new QWidget());
            tabs.AddTab(pages.back(), QString::fromLatin1(label));
        }
        tabs.resize(400, 300);
        tabs.show();
        // Clicks need a window that is laid out and on screen; if it never appears, this fatal
        // check keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
        // Set after the tabs are added and shown, so the record starts empty and holds only what
        // the test itself causes.
        tabs.SetChangeFilter([this](int index) {
            asked.push_back(index);
            return index != 2;
        });
    }
    // Aims at the middle of the tab as the bar has laid it out, so the change takes the same path
    // as a user's click.
    void ClickTab(int index) {
        QTest::mouseClick(tabs.Bar(), Qt::LeftButton, {}, tabs.Bar()->tabRect(index).center());
    }

    TabWindow tabs;
    std::vector<QWidget*> pages;
    std::vector<int> asked;
};

TEST_F(TabWindowTest, VetoedTabNeverBecomesActive) {
    EXPECT_EQ(tabs.ActiveTab(), 0);
    QSignalSpy changed(&tabs, &TabWindow::activeTabChanged);
    ClickTab(2);
    EXPECT_EQ(asked, std::vector<int>({2}));
    EXPECT_EQ(tabs.ActiveTab(), 0);
    // The bar must agree with the pages: a refused click may not leave the highlight on tab 2
    // while page 0 is shown.
    EXPECT_EQ(tabs.Bar()->currentIndex(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
    EXPECT_FALSE(pages[2]->isVisible());
    EXPECT_EQ(changed.count(), 0);
    // A change made by the program passes the same filter and reports the refusal through its
    // return value.
    EXPECT_FALSE(tabs.SetActiveTab(2));
    EXPECT_EQ(tabs.ActiveTab(), 0);
}

TEST_F(TabWindowTest, AllowedChangeShowsThePage) {
    ClickTab(1);
    EXPECT_EQ(tabs.ActiveTab(), 1);
    EXPECT_TRUE(pages[1]->isVisible());
    EXPECT_FALSE(pages[0]->isVisible());
    ClickTab(2);  // refused from tab 1: tab 1 stays
    EXPECT_EQ(tabs.ActiveTab(), 1);
    EXPECT_TRUE(tabs.SetActiveTab(0));
    // Each attempt asks exactly once, in order, whether it came from a click or from the program.
    EXPECT_EQ(asked, std::vector<int>({1, 2, 0}));
    tabs.SetTabLabel(2, QStringLiteral("Sign out"));
    EXPECT_EQ(tabs.TabLabel(2), QStringLiteral("Sign out"));
}

TEST_F(TabWindowTest, KeyboardChangesAreOfferedToTheVetoToo) {
    ClickTab(1);
    tabs.Bar()->setFocus();
    QTest::keyClick(tabs.Bar(), Qt::Key_Right);  // towards the refused tab
    EXPECT_EQ(asked.back(), 2);
    EXPECT_EQ(tabs.ActiveTab(), 1);
    EXPECT_EQ(tabs.Bar()->currentIndex(), 1);
    // This also proves where the bar stood: from tab 1 the left arrow leads to 0, but had the
    // refused key moved the bar to 2, it would lead only to 1.
    QTest::keyClick(tabs.Bar(), Qt::Key_Left);
    EXPECT_EQ(tabs.ActiveTab(), 0);
    EXPECT_TRUE(pages[0]->isVisible());
}

TEST(PinListBoxTest, OnlyPinsOfEnabledItemRowsReportClicks) {
    // Row numbers count captions and separators too, so the two items are rows 1 and 3. These
    // numbers are used for every query and are what the click signal carries.
    PinListBox list;
    list.SetControlId(1056);
    EXPECT_EQ(list.AddCaption(QStringLiteral("Languages")), 0);
    EXPECT_EQ(list.AddItem(QStringLiteral("English"), QStringLiteral("Can select"), true), 1);
    EXPECT_EQ(list.AddSeparator(), 2);
    // The first flag turns the pin on or off and the second enables the row; row 3 starts with
    // both off.
    EXPECT_EQ(list.AddItem(QStringLiteral("中文"), QStringLiteral("Selected"), false, false), 3);
    list.resize(300, 240);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    EXPECT_EQ(list.KindOf(0), PinListBox::RowKind::Caption);
    EXPECT_EQ(list.KindOf(2), PinListBox::RowKind::Separator);
    EXPECT_TRUE(list.PinRect(0).isEmpty());
    EXPECT_TRUE(list.IsPinOn(1));
    EXPECT_FALSE(list.IsRowEnabled(3));
    QSignalSpy pins(&list, &PinListBox::pinClicked);
    // Two clicks that must stay silent: one on the pin of a disabled row, one on an enabled row
    // but beside its pin.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.PinRect(3).center());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(1)).topLeft() + QPoint(10, 10));
    EXPECT_EQ(pins.count(), 0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.PinRect(1).center());
    ASSERT_EQ(pins.count(), 1);
    // The signal gives the control id first and the row second, so one receiver can tell several
    // lists apart.
    EXPECT_EQ(pins[0][0].toInt(), 1056);
    EXPECT_EQ(pins[0][1].toInt(), 1);
    // The same spot that was ignored above now reports, so it was the row's disabled state that
    // blocked it.
    list.SetRowEnabled(3, true);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.PinRect(3).center());
    ASSERT_EQ(pins.count(), 2);
    EXPECT_EQ(pins[1][1].toInt(), 3);
}

TEST(CircularGaugeTest, ClicksOnlyWhileEnabledAndShowsPercent) {
    CircularGauge gauge;
    gauge.SetControlId(1061);
    gauge.resize(100, 100);
    gauge.SetRange(0, 200);
    // The percentage is the share of the range, not the raw value: 50 of 0 to 200 reads 25%.
    gauge.SetValue(50);
    EXPECT_EQ(gauge.ValueText(), QStringLiteral("25%"));
    // A value beyond the range is held at its end, so 500 becomes 200.
    gauge.SetValue(500);
    EXPECT_EQ(gauge.Value(), 200);
    // A text set by hand takes the place of the percentage.
    gauge.SetValueText(QStringLiteral("Restart"));
    EXPECT_EQ(gauge.ValueText(), QStringLiteral("Restart"));
    QSignalSpy clicks(&gauge, &CircularGauge::clicked);
    gauge.setEnabled(false);
    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(clicks.count(), 0);
    gauge.setEnabled(true);
    QTest::mouseClick(&gauge, Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].toInt(), 1061);
}

TEST(OnOffSwitchTest, UserFlipsReportProgramSetsDoNot) {
    OnOffSwitch toggle;
    toggle.SetControlId(1016);
    toggle.resize(toggle.sizeHint());
    QSignalSpy flips(&toggle, &OnOffSwitch::toggled);
    // Setting the state from code is silent, so a dialog can fill in the switch without hearing
    // its own change.
    toggle.SetOn(true);
    EXPECT_EQ(flips.count(), 0);
    // The switch is on at this point, so the click turns it off and the space key turns it on
    // again. The click after disabling changes nothing, which leaves two reports.
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(toggle.IsOn());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.IsOn());
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(toggle.IsOn());
    ASSERT_EQ(flips.count(), 2);
    // Each report carries the new state first, then the control id: off for the click, on for the
    // key.
    EXPECT_FALSE(flips[0][0].toBool());
    EXPECT_EQ(flips[0][1].toInt(), 1016);
    EXPECT_TRUE(flips[1][0].toBool());
}

TEST(AnimationStripTest, FramesFromTheBusyStripCycle) {
    AnimationStrip strip;
    EXPECT_FALSE(strip.Start(200));  // no frames yet
    // Cut into frames of 32, the busy strip gives eight, the count that the wrap below depends on.
    strip.SetStrip(Pictures::Render(Pictures::kBusyStrip), 32);
    ASSERT_EQ(strip.FrameCount(), 8);
    // An interval of zero is refused even though there are frames to show.
    EXPECT_FALSE(strip.Start(0));
    ASSERT_TRUE(strip.Start(200));
    EXPECT_TRUE(strip.IsRunning());
    // Seven steps from frame 0 reach frame 7, the last of eight, and the next step wraps to 0. No
    // events are processed in between, so the timer cannot add a step of its own.
    for (int i = 0; i < 7; ++i) {
        strip.Advance();
    }
    EXPECT_EQ(strip.CurrentFrame(), 7);
    strip.Advance();
    EXPECT_EQ(strip.CurrentFrame(), 0);
    strip.Stop();
    EXPECT_FALSE(strip.IsRunning());
}

TEST(PopupTest, BusyPopupIsCentredOnItsOwnerAndGoesAwayWhenClosed) {
    QWidget owner;
    owner.setGeometry(200, 150, 400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // The pop-up deletes itself after closing; QPointer then turns null instead of dangling.
    QPointer<BusyPopup> popup = BusyPopup::ShowOver(&owner, QStringLiteral("Processing..."));
    ASSERT_FALSE(popup.isNull());
    EXPECT_EQ(popup->Text(), QStringLiteral("Processing..."));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_TRUE(popup->Gauge()->IsSpinning());
    // Centres are whole pixels, so an odd difference in size can shift each axis slightly; a total
    // of 2 is allowed.
    const QPoint delta = popup->frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(delta.manhattanLength(), 2);
    popup->close();
    // The deletion happens in the event loop, so the test has to let events run before the pointer
    // turns null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup.isNull(); }, 5000));
}

TEST(PopupTest, BusyPopupStaysClearOfTheFieldsItWaitsFor) {
    const QRect owner(100, 100, 400, 300);  // centre (299, 249)
    const QSize size(100, 100);
    // QRect's centre rounds down: 100 by 100 at (250, 200) covers 250 to 349 and 200 to 299, which
    // puts its centre at (299, 249), the same as the owner's.
    const QPoint centred(250, 200);
    struct Case {
        const char* name;
        QList<QRect> fields;
        std::optional<QPoint> expected;  // nothing: anywhere over the owner that is clear
    };
    // In the last case the fields leave free bands of 50, 80, 80 and 30 pixels, none high enough
    // for a pop-up of 100. It then goes below the owner, whose last row is 399, at 404.
    const Case cases[] = {
        {"no fields", {}, centred},
        {"fields away from the centre",
         {QRect(110, 110, 80, 20), QRect(400, 360, 90, 20)},
         centred},
        // A field across the middle: the nearest clear place is just above or below it.
        {"field across the centre", {QRect(120, 240, 360, 20)}, std::nullopt},
        {"two fields around the centre",
         {QRect(120, 150, 360, 24), QRect(120, 280, 360, 24)},
         std::nullopt},
        // Fields everywhere: just below the owner, centred on it.
        {"no room over the owner",
         {QRect(100, 150, 400, 20), QRect(100, 250, 400, 20), QRect(100, 350, 400, 20)},
         QPoint(250, 404)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = BusyPopup::PlaceClearOf(owner, size, c.fields);
        const QRect placed(at, size);
        for (const QRect& field : c.fields) {
            EXPECT_FALSE(placed.intersects(field)) << field.x() << "," << field.y();
        }
        // Where no exact place is given, the pop-up must still lie wholly inside the owner. The
        // place below the owner would fail that, so that case names its point.
        if (c.expected) {
            EXPECT_EQ(at, *c.expected);
        } else {
            EXPECT_TRUE(owner.contains(placed));
        }
    }
    // Nearest the centre: straight above or below the middle field, not in a far corner.
    const QPoint near = BusyPopup::PlaceClearOf(owner, size, {QRect(120, 240, 360, 20)});
    EXPECT_EQ(near.x(), centred.x());
    EXPECT_TRUE(near.y() == 140 || near.y() == 260) << near.y();
}

TEST(PopupTest, BusyPopupIsWideEnoughForItsWholeText) {
    QWidget owner;
    owner.setGeometry(200, 150, 400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // A short and a long text, so a fixed width that happens to suit the first would cut the
    // second.
    for (const QString& text :
         {QStringLiteral("Processing..."), QStringLiteral("Processing the request, please wait")}) {
        QPointer<BusyPopup> popup = BusyPopup::ShowOver(&owner, text);
        const auto* label = popup->findChild<QLabel*>(QStringLiteral("busyText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(popup->Text(), text);
        // Uses the cut-text finder on the whole pop-up, so any text or picture that outgrows its
        // room is listed in the failure message.
        EXPECT_TRUE(FindCutTexts(popup).empty())
            << DescribeCutTexts(FindCutTexts(popup)).toStdString();
        // The ring above the text is not squeezed away.
        EXPECT_GE(popup->Gauge()->height(), label->height());
        // However short its text, the pop-up does not go below 100 by 100.
        EXPECT_GE(popup->width(), 100);
        EXPECT_GE(popup->height(), 100);
        popup->close();
    }
}

TEST(PopupTest, AutoClosePopupClosesItselfAndByItsCloseButton) {
    QWidget owner;
    QPointer<AutoClosePopup> timed = new AutoClosePopup(&owner, QStringLiteral("注册"));
    timed->resize(200, 120);
    // Connected before the pop-up is shown, so the signal cannot be missed. The spy keeps its
    // count after the pop-up has been deleted.
    QSignalSpy closed(timed.data(), &AutoClosePopup::closed);
    timed->ShowAt(QPoint(10, 20), 30);
    EXPECT_EQ(timed->pos(), QPoint(10, 20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return timed.isNull(); }, 5000));
    // Closing by time reports exactly once, although the pop-up is both closed and deleted.
    EXPECT_EQ(closed.count(), 1);

    QPointer<AutoClosePopup> manual = new AutoClosePopup(&owner, QStringLiteral("Tip"));
    manual->resize(200, 120);
    manual->ShowAt(QPoint(10, 20), 0);
    // The rectangle is in the pop-up's own coordinates, as mouseClick expects.
    QTest::mouseClick(manual.data(), Qt::LeftButton, {}, manual->CloseButtonRect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return manual.isNull(); }, 5000));
}

TEST(PromptEditTest, DigitsOnlyPromptAndTip) {
    QWidget window;
    auto* edit = new PromptEdit(&window);
    window.resize(300, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->SetPrompt(QStringLiteral("reg_captchaTips"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("reg_captchaTips"));
    edit->SetDigitsOnly(true);
    edit->setMaxLength(4);
    // Letters are dropped before the length limit counts: a1b2c345 leaves 12345, and the limit of
    // 4 keeps 1234.
    QTest::keyClicks(edit, "a1b2c345");
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));
    edit->ShowTip();
    EXPECT_FALSE(edit->IsTipShown());  // no tip text, no tip
    edit->SetTip(QStringLiteral("Four digits"));
    edit->ShowTip();
    EXPECT_TRUE(edit->IsTipShown());
    // The tip opens to the right of the edit, centred on it, clear of any field below.
    const auto* tip = window.findChild<QLabel*>(QStringLiteral("promptEditTip"));
    ASSERT_NE(tip, nullptr);
    // The tip's geometry is in screen coordinates, so the edit's rectangle is mapped to the screen
    // before the two are compared.
    const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    EXPECT_GT(tip->geometry().left(), field.right());
    EXPECT_LE(std::abs(tip->geometry().center().y() - field.center().y()), 2);  // rounding
    // A key press puts the tip away and still does its work in the edit: 1234 becomes 123.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(edit->IsTipShown());
    EXPECT_EQ(edit->text(), QStringLiteral("123"));
}

TEST(LinkButtonTest, OpensOnlyWebAddresses) {
    std::vector<QUrl> opened;
    // Stands in for the real opener, so no browser starts and each address that gets through is
    // recorded.
    UrlOpener::SetOpenerForTest([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    LinkButton link;
    link.setText(QStringLiteral("Help"));
    link.resize(link.sizeHint());
    link.SetAddress(QStringLiteral("https://help.example.com/otp"));
    QTest::mouseClick(&link, Qt::LeftButton);
    // A file address is dropped before it reaches the opener, so this click adds nothing to the
    // list.
    link.SetAddress(QStringLiteral("file:///etc/passwd"));
    QTest::mouseClick(&link, Qt::LeftButton);
    // The opener holds a reference to the local list, so it must be removed before the test
    // returns. It comes before the ASSERT because a failed ASSERT returns at once.
    UrlOpener::SetOpenerForTest({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://help.example.com/otp"));
}

TEST(PicturesTest, EveryCompiledInPictureRenders) {
    const char* paths[] = {
        Pictures::kAppIcon,       Pictures::kTrayIcon,    Pictures::kBackground,
        Pictures::kLogo,          Pictures::kClear,       Pictures::kRegister,
        Pictures::kPinPicture,    Pictures::kWarning,     Pictures::kTabLogout,
        Pictures::kTabInfo,       Pictures::kTabOtp,      Pictures::kOk,
        Pictures::kMenuConfigure, Pictures::kMenuUpgrade, Pictures::kMenuShow,
        Pictures::kMenuQuit,      Pictures::kLanguage,    Pictures::kLanguageRow,
        Pictures::kBusyStrip,     Pictures::kCopy,
    };
    for (const char* path : paths) {
        const QPixmap picture = Pictures::Render(QString::fromLatin1(path), QSize(16, 16));
        EXPECT_FALSE(picture.isNull()) << path;
        EXPECT_FALSE(Pictures::Icon(QString::fromLatin1(path)).isNull()) << path;
    }
    // An unknown path gives a null picture, which is what makes the isNull checks above
    // meaningful.
    EXPECT_TRUE(Pictures::Render(QStringLiteral(":/zotp/res/missing.svg"), QSize(16, 16)).isNull());
    const QPixmap copy = Pictures::Render(Pictures::kCopy, QSize(36, 36));
    // Compared in device-independent units, so the check also holds on a screen with a higher
    // pixel ratio.
    EXPECT_EQ(copy.deviceIndependentSize().toSize(), QSize(36, 36));
}

// An icon of one of our pictures is the picture itself at the asked size; disabled, it is
// drawn greyed.
TEST(PicturesTest, AnIconDrawsItsPictureAtTheAskedSize) {
    const QIcon icon = Pictures::Icon(QString::fromLatin1(Pictures::kTrayIcon));
    for (const int side : {16, 22, 48}) {
        const QImage drawn = icon.pixmap(QSize(side, side)).toImage();
        const QImage picture =
            Pictures::Render(QString::fromLatin1(Pictures::kTrayIcon), QSize(side, side)).toImage();
        // The icon's image is counted in real pixels: at a pixel ratio of 2, a side of 22 gives
        // 44.
        EXPECT_EQ(drawn.size(), QSize(side, side) * picture.devicePixelRatio());
        // Both images are brought to one pixel format first, so a difference in storage is not
        // taken for a difference in the drawing.
        EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32),
                  picture.convertToFormat(QImage::Format_ARGB32))
            << side;
    }
    EXPECT_NE(icon.pixmap(QSize(22, 22), QIcon::Disabled).toImage(),
              icon.pixmap(QSize(22, 22)).toImage());
}

// Looks for the plugin in the list of files mapped into this process, which Linux keeps under
// /proc. If the list cannot be read, the answer is false.
bool SvgIconPluginLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libqsvgicon") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Returns an exit code that names the step that failed: 1 the plugin was there from the start, 2
// an icon came out blank, 3 the app icon was blank or the plugin got loaded, 4 the plugin was not
// seen even after Qt was asked for it. 0 means success.
int DrawIconsThenAskQt() {
    if (SvgIconPluginLoaded()) {
        return 1;
    }
    for (const char* path : {Pictures::kTrayIcon, Pictures::kAppIcon, Pictures::kMenuQuit}) {
        if (Pictures::Icon(QString::fromLatin1(path)).pixmap(QSize(24, 24)).isNull()) {
            return 2;
        }
    }
    // Must come before the plain QIcon below, which brings the plugin in on purpose; after that,
    // this check could no longer tell who loaded it.
    if (Pictures::AppIcon().pixmap(QSize(32, 32)).isNull() || SvgIconPluginLoaded()) {
        return 3;
    }
    // The check sees the plugin once Qt is asked to draw an SVG icon itself.
    QIcon(QString::fromLatin1(Pictures::kTrayIcon)).pixmap(QSize(24, 24));
    return SvgIconPluginLoaded() ? 0 : 4;
}

// Our icons are drawn without Qt's SVG icon plugin, which the start would otherwise look for
// and load on the tray icon's way to the tray. Checked in a fresh run of this program.
TEST(PicturesDeathTest, IconsOfOurPicturesNeedNoPlugin) {
    // The threadsafe style starts the program anew for the child, so a plugin loaded by an earlier
    // test does not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The function runs in the child. _Exit ends it with that code at once, without running
    // destructors or exit handlers that could disturb the result.
    EXPECT_EXIT(std::_Exit(DrawIconsThenAskQt()), testing::ExitedWithCode(0), "");
}

TEST(SvgButtonTest, PictureAboveTextMakesTheButtonTaller) {
    SvgButton button;
    button.setText(QStringLiteral("Copy"));
    // Taken before the picture is set, as the measure for the text-only button.
    const QSize plain = button.sizeHint();
    EXPECT_TRUE(button.SetImage(Pictures::kCopy, QSize(36, 36), SvgButton::ImagePlace::Above));
    EXPECT_TRUE(button.HasImage());
    // The picture's full 36 pixels must be added to at least half the plain height: with a plain
    // height of 24 the button needs 48 or more.
    EXPECT_GE(button.sizeHint().height(), 36 + plain.height() / 2);
    QSignalSpy clicks(&button, &QPushButton::clicked);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // A failed load also drops the picture set before, so the button does not keep showing an old
    // one.
    EXPECT_FALSE(button.SetImage(QStringLiteral(":/zotp/res/missing.svg"), QSize(16, 16)));
    EXPECT_FALSE(button.HasImage());
}

// What a screen reader reads from the drawn controls.
TEST(AccessibleControlsTest, DrawnControlsReadTheirValueNameAndState) {
    QWidget window;
    auto* indicator = new NumericIndicator(&window);
    indicator->SetCells(6);
    indicator->SetValue(4217, 500);  // read as the code it goes to, not a running frame
    // Qt keeps and owns these interfaces, so the test does not delete them.
    QAccessibleInterface* digits = QAccessible::queryAccessibleInterface(indicator);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->role(), QAccessible::StaticText);
    EXPECT_EQ(digits->text(QAccessible::Name), QStringLiteral("004217"));
    EXPECT_EQ(digits->text(QAccessible::Value), QStringLiteral("004217"));

    auto* label = new QLabel(QStringLiteral("No employee number"), &window);
    auto* toggle = new OnOffSwitch(&window);
    // The switch has no text of its own; its spoken name comes from the label that has it as its
    // buddy.
    label->setBuddy(toggle);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("No employee number"));
    EXPECT_TRUE(box->state().checkable);
    EXPECT_FALSE(box->state().checked);
    QSignalSpy flips(toggle, &OnOffSwitch::toggled);
    ASSERT_NE(box->actionInterface(), nullptr);
    // Unlike SetOn, the accessible action counts as a user's flip and sends the signal.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(flips.count(), 1);  // the dialog hears a reader's toggle like a user's
    EXPECT_TRUE(box->state().checked);

    auto* gauge = new CircularGauge(&window);
    gauge->SetRange(0, 100);
    gauge->SetValue(42);
    // The label becomes the gauge's name, while the percentage stays its value, so a reader can
    // speak both.
    gauge->SetLabel(QStringLiteral("Downloading"));
    QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(gauge);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
    EXPECT_EQ(progress->text(QAccessible::Name), QStringLiteral("Downloading"));
    EXPECT_EQ(progress->text(QAccessible::Value), QStringLiteral("42%"));
    ASSERT_NE(progress->valueInterface(), nullptr);
    // The value interface gives plain numbers, 42 of 100, not the text with the percent sign.
    EXPECT_EQ(progress->valueInterface()->currentValue().toInt(), 42);
    EXPECT_EQ(progress->valueInterface()->maximumValue().toInt(), 100);

    auto* status = new StatusLine(&window);
    status->SetText(QStringLiteral("The PIN is wrong"));
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->role(), QAccessible::StatusBar);
    // The message itself is the accessible name, so a reader speaks it without a separate label.
    EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("The PIN is wrong"));
}

}  // namespace
}  // namespace zotp
