// The language dialog: the catalogue's languages in a list, one row each, the current one
// marked and not choosable. Choosing another language (after a question) switches the program
// to it at once and stores the choice for the next start.
#pragma once

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class PinListBox;

class CTrayConfigDlg : public DialogBase {
    Q_OBJECT
public:
    static constexpr int kListId = 1056;

    explicit CTrayConfigDlg(QWidget* parent = nullptr);

    // Rebuilds the list in the current language: the caption row, one row per language of
    // the catalogue with separators between them, and the explanation above it.
    void FillLanguageList();
    // A row's pin was clicked (wParam: the list's control number; lParam: the row).
    void OnPinClicked(int controlId, int row);
    // Where the main window puts the focus when it shows the dialog.
    void FocusFirst();

    PinListBox* List() const { return m_list; }

protected:
    void OnEnter() override;
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;

private:
    QLabel* m_picture = nullptr;
    QLabel* m_tips = nullptr;
    PinListBox* m_list = nullptr;
};

}  // namespace zotp
