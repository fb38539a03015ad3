// The busy indicator: a small frameless window with a spinning ring and, below it, a text (for
// example "Processing..."), kept above its owner's window. It sits centred on the owner unless
// that would hide one of the owner's input fields the work waits for: then it moves to the
// nearest place over the owner that leaves them all in sight, or just below the owner.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;

namespace zotp {

class CircularGauge;

class BusyPopup : public QWidget {
    Q_OBJECT
public:
    // At least 100 × 100 logical pixels and wide enough for the whole text, placed over
    // `owner`'s window clear of its visible edit fields, shown at once. The pop-up deletes
    // itself when closed; keep it in a QPointer.
    static BusyPopup* ShowOver(QWidget* owner, const QString& text);

    // Where a pop-up of `size` goes over `owner` (global rectangles): centred when that covers
    // none of `fields`; else the place over the owner nearest the centre that covers none;
    // else centred just below the owner.
    static QPoint PlaceClearOf(const QRect& owner, const QSize& size, const QList<QRect>& fields);

    CircularGauge* Gauge() const { return m_gauge; }
    QString Text() const;

private:
    BusyPopup(QWidget* owner, const QString& text);
    CircularGauge* m_gauge;
    QLabel* m_text;
};

}  // namespace zotp
