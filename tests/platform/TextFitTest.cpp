// The cut-text finder: each kind of control, measured with its own font against its room.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>
#include <cmath>

#include "platform/LinkButton.h"
#include "platform/Pictures.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"
#include "platform/SvgButton.h"
#include "platform/TextFit.h"

namespace zotp {
namespace {

// Sizes real controls from the measured width and height of one shared string and checks that
// FindCutTexts reports exactly those whose content does not fit. Make puts each control under one
// root with a name, TextWidth gives the size to fall short of or to reach, and Names reduces the
// findings to names that can be compared as sorted lists. The second test checks the picture
// scaling that the fitted-picture case relies on.
const QString kText = QStringLiteral("Enter new PIN again");

// Rounds to the nearest pixel, so the result can be up to half a pixel below the real advance.
int TextWidth(const QWidget& widget, const QString& text) {
    return static_cast<int>(std::lround(QFontMetricsF(widget.font()).horizontalAdvance(text)));
}

template <class Control>
Control* Make(QWidget& root, const char* name, int width, int height) {
    // The root owns the control through Qt's parent link: callers must not delete it, and it goes
    // when the root does.
    auto* control = new Control(&root);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(0, 0, width, height);
    return control;
}

std::vector<QString> Names(const std::vector<CutText>& cut) {
    std::vector<QString> names;
    for (const CutText& c : cut) {
        names.push_back(c.control);
    }
    return names;
}

TEST(TextFitTest, EachKindOfControlIsMeasuredAgainstItsRoom) {
    QWidget root;
    root.resize(800, 600);
    // Both measures use the root's font, so the thresholds below hold for controls that inherit
    // it.
    const int text = TextWidth(root, kText);
    const int line = static_cast<int>(std::lround(QFontMetricsF(root.font()).height()));
    // One control of each kind a pixel too small, and its twin with room to spare.
    Make<QLabel>(root, "labelCut", text - 1, line + 4)->setText(kText);
    Make<QLabel>(root, "labelFits", text + 2, line + 4)->setText(kText);
    // Wide enough but three pixels too low, so only the height check can find it.
    Make<QLabel>(root, "labelTooLow", text + 2, line - 3)->setText(kText);
    // At half the text's width the words need at least two lines, while the height holds just one.
    auto* wrapped = Make<QLabel>(root, "wrappedCut", text / 2, line + 2);
    wrapped->setWordWrap(true);
    wrapped->setText(kText);
    auto* wrappedFits = Make<QLabel>(root, "wrappedFits", text / 2, line * 3);
    wrappedFits->setWordWrap(true);
    wrappedFits->setText(kText);
    // A link needs 2 pixels beyond its text: text + 1 is cut, text + 2 fits.
    Make<LinkButton>(root, "linkCut", text + 1, line + 4)->setText(kText);
    Make<LinkButton>(root, "linkFits", text + 2, line + 4)->setText(kText);
    Make<StatusLine>(root, "statusCut", text + 11, line + 4)->SetText(kText);
    Make<StatusLine>(root, "statusFits", text + 12, line + 4)->SetText(kText);
    // Beyond the text the button needs 8 + 16 + 6 = 30 pixels, 16 of them the picture's width;
    // text + 29 is cut and text + 30 fits.
    auto* button = Make<SvgButton>(root, "buttonCut", text + 8 + 16 + 6 - 1, 30);
    button->SetImage(Pictures::kOk, QSize(16, 16));
    button->setText(kText);
    auto* buttonFits = Make<SvgButton>(root, "buttonFits", text + 8 + 16 + 6, 30);
    buttonFits->SetImage(Pictures::kOk, QSize(16, 16));
    buttonFits->setText(kText);
    auto* edit = Make<PromptEdit>(root, "editCut", text, line + 8);
    edit->SetPrompt(kText);
    auto* editFits = Make<PromptEdit>(root, "editFits", text + 40, line + 8);
    editFits->SetPrompt(kText);
    auto* picture = Make<QLabel>(root, "pictureCut", 96, 80);
    // A picture 96 high in a label 80 high loses 16 pixels; RenderFitted below shrinks the square
    // logo to 80 by 80 instead.
    picture->setPixmap(Pictures::Render(Pictures::kLogo, QSize(96, 96)));
    auto* pictureFits = Make<QLabel>(root, "pictureFits", 96, 80);
    pictureFits->setPixmap(Pictures::RenderFitted(Pictures::kLogo, QSize(96, 80)));
    // A hidden control is not on screen, so nothing of it is cut.
    Make<QLabel>(root, "hiddenCut", 5, 5)->setText(kText);
    // The root is never shown, so isVisible() is false for every control here; the explicit hide()
    // is what sets this one apart.
    root.findChild<QLabel*>(QStringLiteral("hiddenCut"))->hide();

    const std::vector<CutText> cut = FindCutTexts(&root);
    const std::vector<QString> expected = {"labelCut",  "labelTooLow", "wrappedCut", "linkCut",
                                           "statusCut", "buttonCut",   "editCut",    "pictureCut"};
    std::vector<QString> names = Names(cut);
    // Sorting makes the order of the findings irrelevant, but a control reported twice still fails
    // the comparison.
    std::sort(names.begin(), names.end());
    std::vector<QString> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted) << DescribeCutTexts(cut).toStdString();
    for (const CutText& c : cut) {
        EXPECT_GT(c.needed, c.room) << c.control.toStdString();
    }
}

TEST(TextFitTest, FittedPictureKeepsItsAspectRatioAndNeverGrows) {
    // The logo is square: in a flat box it shrinks to the box's height, square.
    const QPixmap flat = Pictures::RenderFitted(Pictures::kLogo, QSize(120, 60));
    EXPECT_EQ(flat.deviceIndependentSize().toSize(), QSize(60, 60));
    // Here the width is the limit: the smaller of 50 and 200 gives 50 by 50.
    const QPixmap tall = Pictures::RenderFitted(Pictures::kLogo, QSize(50, 200));
    EXPECT_EQ(tall.deviceIndependentSize().toSize(), QSize(50, 50));
    const QPixmap natural = Pictures::Render(Pictures::kLogo);
    const QPixmap roomy = Pictures::RenderFitted(Pictures::kLogo, QSize(1000, 1000));
    EXPECT_EQ(roomy.deviceIndependentSize(), natural.deviceIndependentSize());
    EXPECT_TRUE(
        Pictures::RenderFitted(QStringLiteral(":/zotp/res/none.svg"), QSize(9, 9)).isNull());
}

}  // namespace
}  // namespace zotp
