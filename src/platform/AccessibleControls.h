// What a screen reader learns about the layer's own drawn controls: the digit row reads as the
// number it shows, the gauge as a progress value with its label, the switch as a check box
// named by its label, the status line as its text, a dialog as a dialog with the caption title.
// Standard Qt widgets describe themselves.
#pragma once

#include <QAccessible>

class QWidget;

namespace zotp {

// Registers the descriptions once; every drawn control calls it when it is made.
void InstallAccessibleControls();

// Tells assistive technology that what `widget` reads has changed (no-op while none listens).
void NotifyAccessibleChange(QWidget* widget, QAccessible::Event what);

}  // namespace zotp
