/*
 * Builds a fixed panel of picture, title and warning, all in the constructor. Positions are given
 * in dialog units and converted through the dialog's font, so the layout grows with it. The
 * registration dialog places the panel in its pop-up and reads the finished size to fit the frame.
 */
#include "enrol/CNoEmIdTipsDlg.h"

#include <QLabel>
#include <algorithm>

#include "i18n/Language.h"
#include "platform/DialogUnits.h"
#include "platform/Pictures.h"
#include "shell/DialogControls.h"

namespace zotp {

namespace {

QRect Dlu(const QWidget* dialog, int x, int y, int width, int height) {
    return DialogUnits(dialog->font()).ToPixels(x, y, width, height);
}

}  // namespace

CNoEmIdTipsDlg::CNoEmIdTipsDlg(QWidget* parent) : QWidget(parent) {
    setObjectName("NoEmIdTipsDlg");
    Pictures::Init();
    // The texts must be loaded before the labels below copy them.
    g_Language.LoadNoEmIdTexts();
    const NoEmIdTexts& texts = g_Language.m_noEmId;
    // Sized here rather than at showing, because the opener reads width() and height() right after
    // construction.
    resize(Dlu(this, 0, 0, kWidthDlu, kHeightDlu).size());

    const QRect pictureRect = Dlu(this, 11, 6, 27, 22);
    m_picture = MakeControl<QLabel>(this, "NoEmIdPicture", pictureRect);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kWarning, pictureRect.size()));

    m_warning = MakeControl<QLabel>(this, "NoEmIdWarning", Dlu(this, 45, 25, 209, 81));
    m_warning->setWordWrap(true);
    m_warning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_warning->setText(ToQString(texts.reg_noEmid_warn));

    // The title keeps its place; a text longer than its field widens it rather than being cut.
    QRect titleRect = Dlu(this, 45, 8, 19, 8);
    m_title = MakeControl<QLabel>(this, "NoEmIdTitle", titleRect);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setText(ToQString(texts.reg_noEmid_title));
    const QFontMetrics metrics(bold);
    // Measured with the bold font: a 60 px text in a 40 px field gives 62 px.
    titleRect.setWidth(std::max(titleRect.width(), metrics.horizontalAdvance(m_title->text()) + 2));
    titleRect.setHeight(std::max(titleRect.height(), metrics.height()));
    m_title->setGeometry(titleRect);
}

QString CNoEmIdTipsDlg::Title() const {
    return m_title->text();
}

QString CNoEmIdTipsDlg::Warning() const {
    return m_warning->text();
}

}  // namespace zotp
