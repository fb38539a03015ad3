// The program's only message box, in its plain and its question form.
#include <QString>

#include "i18n/Language.h"
#include "platform/MessageBox.h"
#include "shell/ShellGlobals.h"

namespace zotp {

namespace {

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

// `plain` picks the caption, icon and first button, while `withSecondButton` adds the "No" button
// on its own, so the two can be combined freely. The plain form uses fixed English texts; the
// question form and the second button take theirs from g_Language at each call, so a changed
// language shows in the next box.
int ShowMsgBox(const std::u16string& text, bool withSecondButton, bool plain, QWidget* owner) {
    MessageBox::Content content;
    content.text = Q(text);
    if (plain) {
        content.caption = QStringLiteral("Tips");
        content.icon = MessageBox::Icon::Stop;
        content.firstButton = QStringLiteral("OK");
    } else {
        content.caption = Q(g_Language.m_common.msg_Caption);
        content.icon = MessageBox::Icon::Question;
        content.firstButton = Q(g_Language.m_common.msg_btnYes);
    }
    if (withSecondButton) {
        content.secondButton = Q(g_Language.m_common.msg_btnNo);
        // The default moves to the second button along with its text, so a box that offers "No"
        // does not have its first button preselected.
        content.defaultButton = MessageBox::kSecondButton;
    }
    // Set before Show, which returns only with the box's result, so the flag is already true while
    // the box is open. It is not reset here.
    g_bMsgBoxShown = true;
    return MessageBox::Show(owner, content);
}

}  // namespace zotp
