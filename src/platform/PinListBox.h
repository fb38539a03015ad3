// A list of rows: a caption row, item rows with a description line, a picture and a pin button,
// and separators. Clicking the pin of an enabled item row reports its row index. From the
// keyboard, the arrow keys move between item rows (a disabled one can be reached and read, not
// chosen) and Space acts as a click on the current row's pin. A screen reader reads each item
// row's text as its name and its description line as its description.
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <QRect>
#include <QString>

namespace zotp {

class PinListBox : public QListWidget {
    Q_OBJECT
public:
    enum class RowKind { Caption, Item, Separator };

    explicit PinListBox(QWidget* parent = nullptr);

    // Each returns the index of the new row.
    int AddCaption(const QString& text);
    int AddItem(const QString& text, const QString& description = {}, bool pinOn = false,
                bool enabled = true);
    int AddSeparator();
    void Clear() { clear(); }
    int RowCount() const { return count(); }

    RowKind KindOf(int row) const;
    QString TextOf(int row) const;
    QString DescriptionOf(int row) const;
    void SetDescription(int row, const QString& description);
    void SetPinOn(int row, bool on);
    bool IsPinOn(int row) const;
    void SetRowEnabled(int row, bool enabled);
    bool IsRowEnabled(int row) const;
    // The picture drawn at the start of every item row (e.g. 32×32).
    void SetRowPicture(const QPixmap& picture);
    // Where the pin button of `row` is drawn, in viewport coordinates (empty for other rows).
    QRect PinRect(int row) const;
    // The item row with the keyboard focus, or -1.
    int CurrentItemRow() const;
    void SetCurrentItemRow(int row);
    // Makes the first enabled item row current (else the first item row), unless one is.
    void EnsureCurrentItemRow();
    // Acts as a click on the current row's pin; false (nothing happens) when it has no
    // enabled item row.
    bool ActivateCurrentRow();
    void SetControlId(int id) { m_controlId = id; }
    int ControlId() const { return m_controlId; }

signals:
    // The pin of an enabled item row was clicked: (control id, row index).
    void pinClicked(int controlId, int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int addRow(RowKind kind, const QString& text);
    // The next item row from `row` in `step` direction, or -1.
    int nextItemRow(int row, int step) const;
    QPixmap m_picture;
    int m_controlId = 0;
    int m_currentItem = -1;

    friend class PinListDelegate;
    // The accessible name this list took from its caption row (replaced with the next one).
    QString m_captionName;
};

}  // namespace zotp
