/*
 * Shows the catalogue's languages as a pin list and switches the program when another one is
 * confirmed. The constructor builds the controls and fills the list; a pin click reaches
 * OnPinClicked, which asks, sets and stores the code, reloads g_Language and fills the list again.
 * The list is built from g_Language's language count, names and current position, so GetShowList
 * must have run before the dialog is made. Row positions in the list and indexes in m_vecLans are
 * tied by the row layout.
 */
#include "i18n/CTrayConfigDlg.h"

#include <QLabel>
#include <string>

#include "i18n/Language.h"
#include "platform/Pictures.h"
#include "platform/PinListBox.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "storage/LanType.h"
#include "trace/TraceLog.h"

namespace zotp {

namespace {

constexpr int kRowPicturePixels = 32;

}  // namespace

CTrayConfigDlg::CTrayConfigDlg(QWidget* parent) : DialogBase(parent, Kind::TopLevel) {
    setObjectName("TrayConfigDlg");
    Pictures::Init();
    SetClientSizeDlu(271, 146);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);

    m_picture = MakeControl<QLabel>(Client(), "TrayConfigPicture", DluRect(5, 5, 46, 43));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kLanguage, m_picture->size()));

    m_tips = MakeControl<QLabel>(Client(), "TrayConfigTips", DluRect(55, 17, 216, 25));
    m_tips->setWordWrap(true);
    m_tips->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette black = m_tips->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    m_tips->setPalette(black);

    m_list = MakeControl<PinListBox>(Client(), "TrayConfigList", DluRect(0, 53, 271, 81));
    m_list->SetControlId(kListId);
    m_list->SetRowPicture(
        Pictures::Render(Pictures::kLanguageRow, QSize(kRowPicturePixels, kRowPicturePixels)));
    connect(m_list, &PinListBox::pinClicked, this,
            [this](int controlId, int row) { OnPinClicked(controlId, row); });

    // Writes to both m_list and m_tips, so it has to follow their creation.
    FillLanguageList();
    PlaceDialog(this);
}

void CTrayConfigDlg::FillLanguageList() {
    // Loaded on each fill, because OnPinClicked may have changed the language since the last one.
    g_Language.LoadTrayConfigTexts();
    const TrayConfigTexts& texts = g_Language.m_trayConfig;
    // Painting is held back during the rebuild, so the half-filled list is not drawn.
    m_list->setUpdatesEnabled(false);
    m_list->Clear();
    m_list->setFont(font());
    m_list->AddCaption(ToQString(texts.cfg_lanChoise));
    const int count = g_Language.m_nLanCount;
    for (int k = 0; k < count; ++k) {
        const auto position = static_cast<std::size_t>(k);
        // The names come from another array than the count and may be fewer. A missing name leaves
        // an empty row rather than none, so later rows keep their positions.
        const QString name = position < g_Language.m_vecShowLans.size()
                                 ? ToQString(g_Language.m_vecShowLans[position])
                                 : QString();
        // m_nCurLan counts from 1: with m_nCurLan 2, the row for k = 1 is the current one.
        const bool current = k + 1 == g_Language.m_nCurLan;
        m_list->AddItem(name, ToQString(current ? texts.cfg_lanSelected : texts.cfg_lanCanSel),
                        !current, !current);
        // The caption is row 0, so languages land on rows 1, 3, 5 with separators on 2 and 4.
        // OnPinClicked relies on this layout.
        if (k + 1 < count) {
            m_list->AddSeparator();
        }
    }
    m_list->setUpdatesEnabled(true);
    m_tips->setText(ToQString(texts.cfg_lanChangeTips));
}

void CTrayConfigDlg::OnPinClicked(int controlId, int row) {
    if (controlId != kListId) {
        return;
    }
    const int answer = ShowMsgBox(g_Language.m_trayConfig.cfg_lanChangeWarn, true, false, this);
    if (answer == kMsgBoxFirstButton) {
        m_list->SetPinOn(row, !m_list->IsPinOn(row));
        // Undoes the row layout of FillLanguageList: row 1 gives 0, row 3 gives 1, row 5 gives 2.
        const auto k = static_cast<std::size_t>(row / 2);
        if (k < g_Language.m_vecLans.size()) {
            // A copy, not a reference: GetShowList clears m_vecLans while the code is still in
            // use.
            const std::string code = g_Language.m_vecLans[k];
            // Comes before FillLanguageList, whose text loader looks up the language by
            // GetLanType.
            SetLanType(code);
            TraceLog("InitLans start\n");
            // The choice is stored even when its texts turn out unusable; the next start
            // then reports the damaged catalogue.
            WriteLanType(code);
            // Moves m_nCurLan and the language names to the new choice; the refill below marks the
            // current row from them.
            if (g_Language.GetShowList(code) == 0) {
                TraceLog("InitLans over\n");
            }
            g_bLanguageChanged = true;
            FillLanguageList();
            NotifyLanguageChanged();
            repaint();
        }
    }
    // Reset after a refusal too, not just after a switch.
    g_bMsgBoxShown = false;
}

void CTrayConfigDlg::FocusFirst() {
    m_list->EnsureCurrentItemRow();
    m_list->setFocus(Qt::OtherFocusReason);
}

void CTrayConfigDlg::OnEnter() {
    TraceLog("press enter");
    // Enter never closes the dialog; on a language row it chooses that row, as Space does.
    if (focusWidget() == m_list) {
        m_list->ActivateCurrentRow();
    }
}

void CTrayConfigDlg::OnClose() {
    SendMainMessage(1, iMESSAGE_CONFIG_CLOSED);
    DialogBase::OnClose();
}

void CTrayConfigDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, DLG_TRAYCONFIG);
}

}  // namespace zotp
