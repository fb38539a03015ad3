// The change-PIN dialog, reached from the unlock dialog: the old PIN opens the key, which
// is sealed again under the new PIN; the main tabbed window follows.
#pragma once

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class LinkButton;
class PromptEdit;
class SvgButton;

class CModifyPinDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 169 };
    static constexpr int kOldPinId = 1021;
    static constexpr int kNewPinId = 1022;
    static constexpr int kConfirmId = 1050;

    explicit CModifyPinDlg(QWidget* parent = nullptr);

    void ReloadTexts();
    // Button 1013: empties the three fields and focuses the old-PIN field. Called at each
    // showing.
    void Clear();
    void OnChange();
    void OnBack();

    bool PreviewKey(QKeyEvent* event) override;

protected:
    void OnEnter() override;
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;

private:
    PromptEdit* Field(int index) const;
    PromptEdit* FieldById(int id) const;

    QLabel* m_picture = nullptr;
    QLabel* m_oldLabel = nullptr;
    QLabel* m_newLabel = nullptr;
    QLabel* m_confirmLabel = nullptr;
    PromptEdit* m_editOld = nullptr;
    PromptEdit* m_editNew = nullptr;
    PromptEdit* m_editConfirm = nullptr;
    SvgButton* m_clearButton = nullptr;
    SvgButton* m_changeButton = nullptr;
    LinkButton* m_backLink = nullptr;
    // The control that had the focus at the last key press other than Enter.
    int m_lastFocusedId = 0;
};

}  // namespace zotp
