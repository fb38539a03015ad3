// The set-PIN dialog, shown right after a successful enrolment: the PIN typed twice
// seals the token key into config.json, then the main tabbed window takes over.
#pragma once

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class PromptEdit;
class SvgButton;

class CSetPinDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 147 };

    explicit CSetPinDlg(QWidget* parent = nullptr);

    void ReloadTexts();
    // Button 1013: focuses the first field and empties both. Called at each showing.
    void Clear();
    void OnSet();

protected:
    void OnEnter() override;
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;

private:
    PromptEdit* Field(int index) const;

    QLabel* m_picture = nullptr;
    QLabel* m_pinLabel = nullptr;
    QLabel* m_confirmLabel = nullptr;
    PromptEdit* m_editPin = nullptr;
    PromptEdit* m_editConfirm = nullptr;
    SvgButton* m_clearButton = nullptr;
    SvgButton* m_setButton = nullptr;
    QLabel* m_hint = nullptr;
};

}  // namespace zotp
