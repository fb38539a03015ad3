// The busy indicator: a small frameless window with a spinning gauge and a text (for example
// "Processing..."), centred on its owner's window and kept above it.
#pragma once

#include <QString>
#include <QWidget>

namespace zotp {

class CircularGauge;

class BusyPopup : public QWidget {
    Q_OBJECT
public:
    // 100 × 100 logical pixels, centred on `owner`'s window, shown at once. The pop-up deletes
    // itself when closed; keep it in a QPointer.
    static BusyPopup* ShowOver(QWidget* owner, const QString& text);

    CircularGauge* Gauge() const { return m_gauge; }
    QString Text() const;

private:
    BusyPopup(QWidget* owner, const QString& text);
    CircularGauge* m_gauge;
};

}  // namespace zotp
