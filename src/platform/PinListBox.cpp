/*
 * Keeps all row state (kind, description, pin, enabled) in the list items' data roles and flags,
 * where the delegate reads it back for painting and sizing. Pointer and keyboard take separate
 * paths that both end in pinClicked with the control id and row. Neither path flips the pin, so a
 * receiver that wants it changed calls SetPinOn. The pin's place comes from one function, used for
 * drawing and hit testing alike. m_currentItem, not the view's selection, decides which row has
 * the focus frame and receives Space.
 */
#include "platform/PinListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace zotp {

namespace {

// Item data roles private to this list; they start above Qt::UserRole so they cannot collide with
// Qt's own roles.
enum Role {
    KindRole = Qt::UserRole + 1,
    DescriptionRole,
    PinRole,
};

constexpr int kPinSize = 20;

}  // namespace

// Draws the three kinds of rows and sizes them.
class PinListDelegate : public QStyledItemDelegate {
public:
    explicit PinListDelegate(PinListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    // Item rows need two text lines plus 10 pixels of padding, but at least 40: a line height of
    // 16 gives 42, while 14 gives 38 and so 40.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int line = m_list->fontMetrics().height();
        switch (static_cast<PinListBox::RowKind>(index.data(KindRole).toInt())) {
            case PinListBox::RowKind::Caption:
                return QSize(100, line + 10);
            case PinListBox::RowKind::Separator:
                return QSize(100, 7);
            case PinListBox::RowKind::Item:
                break;
        }
        return QSize(100, std::max(2 * line + 10, 40));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its rows with one painter, so the font, pen, brush and render hint set
        // here must not leak into the next row.
        painter->save();
        const QRect r = option.rect;
        const auto kind = static_cast<PinListBox::RowKind>(index.data(KindRole).toInt());
        const bool enabled = (index.flags() & Qt::ItemIsEnabled) != 0;
        if (kind == PinListBox::RowKind::Separator) {
            painter->setPen(QColor(0xD5, 0xDC, 0xE4));
            painter->drawLine(r.left() + 8, r.center().y(), r.right() - 8, r.center().y());
        } else if (kind == PinListBox::RowKind::Caption) {
            painter->fillRect(r, QColor(0xE8, 0xEC, 0xF2));
            QFont bold = option.font;
            bold.setBold(true);
            painter->setFont(bold);
            painter->setPen(QColor(0x1F, 0x3B, 0x5C));
            painter->drawText(r.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              index.data(Qt::DisplayRole).toString());
        } else {
            paintItem(painter, option, index, enabled);
        }
        painter->restore();
    }

    // Shared by paintItem and PinRect, so the drawn pin and the clickable square cannot drift
    // apart. For a row at x 0 that is 300 wide, right() is 299 and the pin starts at 299 - 20 - 10
    // = 269.
    static QRect PinRectIn(const QRect& row) {
        return QRect(row.right() - kPinSize - 10, row.center().y() - kPinSize / 2, kPinSize,
                     kPinSize);
    }

private:
    void paintItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   bool enabled) const {
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver && enabled) {
            painter->fillRect(r, QColor(0xEE, 0xF3, 0xFA));
        }
        int textLeft = r.left() + 8;
        if (!m_list->m_picture.isNull()) {
            // Layout uses logical pixels: a 64-pixel picture with a device pixel ratio of 2 takes
            // up 32 here.
            const QSize size = m_list->m_picture.deviceIndependentSize().toSize();
            painter->drawPixmap(QPoint(textLeft, r.center().y() - size.height() / 2),
                                m_list->m_picture);
            textLeft += size.width() + 8;
        }
        const QRect pin = PinRectIn(r);
        // The text ends 6 pixels before the pin. With a 32-pixel picture in a 300-pixel row, the
        // text starts at 8 + 32 + 8 = 48 and is 269 - 48 - 6 = 215 wide. Title and description
        // share this area, one aligned to its top and the other to its bottom.
        const QRect textArea(textLeft, r.top() + 4, pin.left() - textLeft - 6, r.height() - 8);
        const QColor main = enabled ? QColor(0x20, 0x20, 0x20) : QColor(0x80, 0x88, 0x92);
        painter->setPen(main);
        painter->drawText(textArea, Qt::AlignTop | Qt::AlignLeft,
                          index.data(Qt::DisplayRole).toString());
        painter->setPen(enabled ? QColor(0x5A, 0x6B, 0x80) : QColor(0xA0, 0xA8, 0xB2));
        painter->drawText(textArea, Qt::AlignBottom | Qt::AlignLeft,
                          index.data(DescriptionRole).toString());
        // The pin: filled when on, an outline when off.
        painter->setRenderHint(QPainter::Antialiasing);
        const bool on = index.data(PinRole).toBool();
        const QColor pinColor = on ? QColor(0x2A, 0x62, 0xA8) : QColor(0xA0, 0xA8, 0xB2);
        painter->setPen(QPen(pinColor, 2));
        painter->setBrush(on ? pinColor : Qt::transparent);
        painter->drawEllipse(pin.adjusted(3, 3, -3, -3));
        if (m_list->hasFocus() && m_list->m_currentItem == index.row()) {
            painter->setRenderHint(QPainter::Antialiasing, false);
            // The brush still holds the pin's fill; without this reset drawRect would paint over
            // the whole row when the pin is on.
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(QColor(0x1A, 0x5F, 0xB4), 1, Qt::DotLine));
            // drawRect strokes one pixel beyond the given width and height, so the right and
            // bottom insets are one larger to look even.
            painter->drawRect(r.adjusted(2, 1, -3, -2));
        }
    }

    // Not owned: the list is this delegate's parent and deletes it.
    PinListBox* m_list;
};

PinListBox::PinListBox(QWidget* parent) : QListWidget(parent) {
    // setItemDelegate does not take ownership; the list passed as parent does.
    setItemDelegate(new PinListDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    // Row heights differ by kind, so the view must ask for each row's size instead of reusing one.
    setUniformItemSizes(false);
}

// The item's constructor appends it to the list, which then owns it; that is why the new index is
// count() - 1. Captions and separators lose all flags, so IsRowEnabled is false for them.
int PinListBox::addRow(RowKind kind, const QString& text) {
    auto* item = new QListWidgetItem(text, this);
    item->setData(KindRole, static_cast<int>(kind));
    if (kind != RowKind::Item) {
        item->setFlags(Qt::NoItemFlags);
    }
    return count() - 1;
}

// Only a caption added to an empty list names it, and a name set from elsewhere is kept. After
// clearing, a new first caption replaces the name taken from the old one.
int PinListBox::AddCaption(const QString& text) {
    // The first caption row names the whole list for a screen reader.
    if (count() == 0 && (accessibleName().isEmpty() || accessibleName() == m_captionName)) {
        m_captionName = text;
        setAccessibleName(text);
    }
    return addRow(RowKind::Caption, text);
}

int PinListBox::AddItem(const QString& text, const QString& description, bool pinOn, bool enabled) {
    const int row = addRow(RowKind::Item, text);
    item(row)->setData(Qt::AccessibleTextRole, text);
    SetDescription(row, description);
    item(row)->setData(PinRole, pinOn);
    SetRowEnabled(row, enabled);
    return row;
}

int PinListBox::AddSeparator() {
    return addRow(RowKind::Separator, QString());
}

// An index outside the list reads as Separator, so callers that test for Item reject it without a
// range check of their own.
PinListBox::RowKind PinListBox::KindOf(int row) const {
    const QListWidgetItem* it = item(row);
    return it != nullptr ? static_cast<RowKind>(it->data(KindRole).toInt()) : RowKind::Separator;
}

QString PinListBox::TextOf(int row) const {
    const QListWidgetItem* it = item(row);
    return it != nullptr ? it->text() : QString();
}

QString PinListBox::DescriptionOf(int row) const {
    const QListWidgetItem* it = item(row);
    return it != nullptr ? it->data(DescriptionRole).toString() : QString();
}

void PinListBox::SetDescription(int row, const QString& description) {
    if (QListWidgetItem* it = item(row)) {
        it->setData(DescriptionRole, description);
        it->setData(Qt::AccessibleDescriptionRole, description);
    }
}

void PinListBox::SetPinOn(int row, bool on) {
    if (QListWidgetItem* it = item(row)) {
        it->setData(PinRole, on);
    }
}

bool PinListBox::IsPinOn(int row) const {
    const QListWidgetItem* it = item(row);
    return it != nullptr && it->data(PinRole).toBool();
}

// Captions and separators are left alone, so they can never become clickable. For an item the
// flags are replaced as a whole, which also drops Qt's default selectable and drag flags.
void PinListBox::SetRowEnabled(int row, bool enabled) {
    QListWidgetItem* it = item(row);
    if (it == nullptr || KindOf(row) != RowKind::Item) {
        return;
    }
    it->setFlags(enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags);
}

bool PinListBox::IsRowEnabled(int row) const {
    const QListWidgetItem* it = item(row);
    return it != nullptr && (it->flags() & Qt::ItemIsEnabled) != 0;
}

// The picture is not item data, so no model change triggers a repaint and the viewport must be
// updated by hand. Row heights do not depend on it.
void PinListBox::SetRowPicture(const QPixmap& picture) {
    m_picture = picture;
    viewport()->update();
}

QRect PinListBox::PinRect(int row) const {
    QListWidgetItem* it = item(row);
    if (it == nullptr || KindOf(row) != RowKind::Item) {
        return {};
    }
    // visualItemRect follows scrolling, so the result must be asked for anew and not stored.
    return PinListDelegate::PinRectIn(visualItemRect(it));
}

// The position, indexAt and PinRect all use viewport coordinates, so they compare directly.
// Releases that miss an enabled row's pin go on to the base class.
void PinListBox::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const int row = index.isValid() ? index.row() : -1;
    if (event->button() == Qt::LeftButton && row >= 0 && IsRowEnabled(row) &&
        PinRect(row).contains(at)) {
        emit pinClicked(m_controlId, row);
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

// The search starts one step past `row`, so -1 with step 1 finds the first item row and count()
// with step -1 the last. With rows Caption, Item, Separator, Item, going down from 1 skips 2 and
// returns 3. The step must not be 0.
int PinListBox::nextItemRow(int row, int step) const {
    for (int r = row + step; r >= 0 && r < count(); r += step) {
        if (KindOf(r) == RowKind::Item) {
            return r;
        }
    }
    return -1;
}

// The stored index is checked on each read because removing rows does not change it: a stored 5
// reads as -1 once only three rows are left.
int PinListBox::CurrentItemRow() const {
    return m_currentItem >= 0 && m_currentItem < count() && KindOf(m_currentItem) == RowKind::Item
               ? m_currentItem
               : -1;
}

// Anything but an item row is ignored, so callers can pass the -1 of a failed nextItemRow
// directly. Disabled item rows are accepted.
void PinListBox::SetCurrentItemRow(int row) {
    if (row < 0 || row >= count() || KindOf(row) != RowKind::Item) {
        return;
    }
    m_currentItem = row;
    // The view's own current index also moves, so a screen reader follows the row.
    setCurrentRow(row, QItemSelectionModel::NoUpdate);
    scrollToItem(item(row));
    // The focus frame is drawn from m_currentItem, which the view knows nothing about, so both the
    // old and the new row need this repaint.
    viewport()->update();
}

bool PinListBox::ActivateCurrentRow() {
    const int row = CurrentItemRow();
    if (row < 0 || !IsRowEnabled(row)) {
        return false;
    }
    emit pinClicked(m_controlId, row);
    return true;
}

void PinListBox::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Home:
            SetCurrentItemRow(nextItemRow(-1, 1));
            event->accept();
            return;
        case Qt::Key_End:
            SetCurrentItemRow(nextItemRow(count(), -1));
            event->accept();
            return;
        case Qt::Key_Space:
            ActivateCurrentRow();
            event->accept();
            return;
        default:
            QListWidget::keyPressEvent(event);
            return;
    }
    // Without a current row, Down starts before the first row and Up after the last.
    // CurrentItemRow already returns a checked index, so `from` is valid for the search.
    const int from = CurrentItemRow() >= 0 ? CurrentItemRow() : (step > 0 ? -1 : count());
    const int next = nextItemRow(from, step);
    if (next >= 0) {
        SetCurrentItemRow(next);
    }
    // Accepted even at either end of the list, where the current row stays, so the key does not
    // travel on to the parent widget.
    event->accept();
}

void PinListBox::EnsureCurrentItemRow() {
    if (CurrentItemRow() >= 0) {
        return;
    }
    // The first item row is the fallback. If row 1 is disabled and row 3 enabled, the loop picks
    // 3; if both are disabled, 1 stays; with no item rows, -1 is passed on and ignored.
    int row = nextItemRow(-1, 1);
    for (int r = row; r >= 0; r = nextItemRow(r, 1)) {
        if (IsRowEnabled(r)) {
            row = r;
            break;
        }
    }
    SetCurrentItemRow(row);
}

void PinListBox::focusInEvent(QFocusEvent* event) {
    QListWidget::focusInEvent(event);
    EnsureCurrentItemRow();
    // Needed when a row was already current: EnsureCurrentItemRow then returns early, yet the
    // focus frame must appear.
    viewport()->update();
}

}  // namespace zotp
