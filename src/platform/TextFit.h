// Finds the texts and pictures of a window that its controls would cut: labels, link buttons,
// picture buttons, the grey prompts of edits and status lines, each measured with its own
// font against the room its control gives it.
#pragma once

#include <QString>
#include <vector>

class QWidget;

namespace zotp {

struct CutText {
    QString control;  // object name, or the class name when it has none
    QString text;     // the text, or "<picture>"
    int needed = 0;   // pixels the text needs (width, or height for a wrapped or tall text)
    int room = 0;     // pixels the control gives it
};

// Every control of `root` (itself included) that is not hidden under it and whose text or
// picture would not fit.
std::vector<CutText> FindCutTexts(const QWidget* root);

// One line per cut text, for a test's failure message.
QString DescribeCutTexts(const std::vector<CutText>& cut);

}  // namespace zotp
