#include "platform/BusyPopup.h"

#include <QVBoxLayout>

#include "platform/CircularGauge.h"
#include "platform/DialogUnits.h"

namespace zotp {

BusyPopup::BusyPopup(QWidget* owner, const QString& text)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_gauge(new CircularGauge(this)) {
    setObjectName(QStringLiteral("busyPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_gauge->setObjectName(QStringLiteral("busyGauge"));
    m_gauge->SetLabel(text);
    m_gauge->SetValueText(QString());
    m_gauge->SetSpinning(true);
    m_gauge->setCursor(Qt::BusyCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(m_gauge);
    setStyleSheet(QStringLiteral("zotp--BusyPopup { background: white; }"));
    setAutoFillBackground(true);
}

BusyPopup* BusyPopup::ShowOver(QWidget* owner, const QString& text) {
    auto* popup = new BusyPopup(owner, text);
    const int side = static_cast<int>(100 * DialogUnits::ScreenScale());
    popup->resize(side, side);
    if (owner != nullptr) {
        const QRect frame = owner->window()->frameGeometry();
        QRect placed(QPoint(), popup->size());
        placed.moveCenter(frame.center());
        popup->move(placed.topLeft());
    }
    popup->show();
    popup->raise();
    return popup;
}

QString BusyPopup::Text() const {
    return m_gauge->Label();
}

}  // namespace zotp
