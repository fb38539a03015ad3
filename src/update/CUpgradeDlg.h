// The upgrade dialog: checks for a newer version, and on a click on its gauge (or when the
// user said yes to the upgrade question) downloads the installer with progress, checks its
// signature, runs it and waits for its end, showing each step in the gauge and the status
// bar. Workers report by WM_PROGRESS_MESSAGE; only this dialog writes its widgets.
#pragma once

#include <QFont>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class AnimationStrip;
class CircularGauge;

class CUpgradeDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 177 };
    static constexpr int kAnimationId = 1064;
    static constexpr int kHintId = 1060;
    static constexpr int kGaugeId = 1061;
    static constexpr int kFramePeriodMs = 200;

    explicit CUpgradeDlg(QWidget* parent = nullptr);

    void ReloadTexts();
    // The tray command: gauge ready but disabled, animation running.
    void PrepareCheck();
    // The tray command's check worker.
    void StartCheck();
    void FocusAnimation();
    // A click on the gauge (also by keyboard-less tests): starts the download.
    void OnGaugeClick(int controlId);

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    void OnTimer(unsigned id) override;

    bool IsDownloading() const { return m_bDownloading; }
    // The tray command's check has been started and has not answered yet.
    bool IsChecking() const { return m_bChecking; }
    // The steps shown since the dialog was made, in order (for tests and traces).
    const std::vector<int>& StepsShown() const { return m_steps; }

protected:
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;

private:
    void StartDownload();
    // With updates not the program's own: shows why nothing is installed here; true then.
    bool TellPolicy();
    void OnStep(int step);
    void OnProgress(int perMille);
    void SetReadyState();
    void Reset();
    void SetLabel(const std::u16string& text);
    void StartFlash();
    void StopFlash();

    AnimationStrip* m_animation = nullptr;
    QLabel* m_hint = nullptr;
    CircularGauge* m_gauge = nullptr;
    int m_nCurrProgress = 0;
    bool m_bDownloading = false;
    bool m_bChecking = false;
    QString m_flashLabel;
    bool m_flashShown = true;
    std::vector<int> m_steps;

    // The result text of a failed tray check, written by its worker before its report.
    struct SharedResult {
        std::mutex lock;
        std::u16string text;
    };
    std::shared_ptr<SharedResult> m_checkResult = std::make_shared<SharedResult>();
};

}  // namespace zotp
