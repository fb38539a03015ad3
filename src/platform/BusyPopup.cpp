/*
 * Shows a spinning gauge with a text in a frameless window and looks for a place where it hides
 * none of the owner's edit fields. ShowOver sizes the pop-up first, because the search needs its
 * final size, then collects the fields and moves it before it is shown. The search itself works
 * only on the rectangles it is given, in global coordinates.
 */
#include "platform/BusyPopup.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <optional>

#include "platform/CircularGauge.h"
#include "platform/DialogUnits.h"

namespace zotp {

namespace {

// Logical pixels: the pop-up's smallest side, and the gap it keeps from what it avoids.
constexpr int kSide = 100;
constexpr int kGap = 4;

bool CoversAny(const QRect& placed, const QList<QRect>& fields) {
    return std::any_of(fields.begin(), fields.end(),
                       [&placed](const QRect& field) { return placed.intersects(field); });
}

// The visible edit fields of `window`, in global coordinates, a little enlarged so the pop-up
// does not touch them.
QList<QRect> FieldsOf(const QWidget* window, int gap) {
    QList<QRect> fields;
    for (const QLineEdit* edit : window->findChildren<const QLineEdit*>()) {
        // Fields on a hidden page, or in another window owned by this one, do not count as
        // obstacles.
        if (edit->isVisibleTo(window) && edit->window() == window) {
            fields.append(QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size())
                              .adjusted(-gap, -gap, gap, gap));
        }
    }
    return fields;
}

}  // namespace

BusyPopup::BusyPopup(QWidget* owner, const QString& text)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_gauge(new CircularGauge(this)),
      m_text(new QLabel(text, this)) {
    setObjectName(QStringLiteral("busyPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The owner keeps the keyboard focus, so the user can go on typing in its fields.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_gauge->setObjectName(QStringLiteral("busyGauge"));
    // An empty text together with spinning leaves the ring blank instead of showing a percentage.
    m_gauge->SetValueText(QString());
    m_gauge->SetSpinning(true);
    m_gauge->setCursor(Qt::BusyCursor);
    // The text has a line of its own under the ring, so the ring's size never cuts it.
    m_text->setObjectName(QStringLiteral("busyText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(m_gauge, 1);
    layout->addWidget(m_text, 0);
    setStyleSheet(QStringLiteral("zotp--BusyPopup { background: white; }"));
    setAutoFillBackground(true);
}

QPoint BusyPopup::PlaceClearOf(const QRect& owner, const QSize& size, const QList<QRect>& fields) {
    QRect placed(QPoint(), size);
    placed.moveCenter(owner.center());
    if (!CoversAny(placed, fields)) {
        return placed.topLeft();
    }
    // Every place over the owner, nearest the centre first; a 2-pixel grid is fine enough.
    const QPoint centred = placed.topLeft();
    std::optional<QPoint> best;
    long long bestDistance = std::numeric_limits<long long>::max();
    // QRect's bottom is the last row inside it, hence the - 1. An owner smaller than the pop-up
    // gives no round at all and falls through to the place below.
    for (int y = owner.top(); y + size.height() - 1 <= owner.bottom(); y += 2) {
        for (int x = owner.left(); x + size.width() - 1 <= owner.right(); x += 2) {
            const QPoint at(x, y);
            const QPoint d = at - centred;
            // Squared distance orders places as the real one would, without a root; the wide type
            // keeps the squares from overflowing.
            const long long distance =
                static_cast<long long>(d.x()) * d.x() + static_cast<long long>(d.y()) * d.y();
            // The cheap comparison comes first, so fields are tested only for places that would
            // improve the result. Among equally near places the topmost, then the leftmost, wins.
            if (distance < bestDistance && !CoversAny(QRect(at, size), fields)) {
                best = at;
                bestDistance = distance;
            }
        }
    }
    if (best) {
        return *best;
    }
    // Only the top changes, so the pop-up stays centred sideways. An owner whose last row is 299
    // gives a top of 299 + 1 + 4 = 304.
    placed.moveTop(owner.bottom() + 1 + kGap);
    return placed.topLeft();
}

BusyPopup* BusyPopup::ShowOver(QWidget* owner, const QString& text) {
    auto* popup = new BusyPopup(owner, text);
    const int side = static_cast<int>(kSide * DialogUnits::ScreenScale());
    popup->resize(popup->sizeHint().expandedTo(QSize(side, side)));
    if (owner != nullptr) {
        const QWidget* window = owner->window();
        const int gap = static_cast<int>(kGap * DialogUnits::ScreenScale());
        popup->move(PlaceClearOf(window->frameGeometry(), popup->size(), FieldsOf(window, gap)));
    }
    popup->show();
    popup->raise();
    return popup;
}

QString BusyPopup::Text() const {
    return m_text->text();
}

}  // namespace zotp
