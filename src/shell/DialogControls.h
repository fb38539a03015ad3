// Small helpers the dialogs share to build their controls.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

namespace zotp {

// Edge of the little pictures on the dialogs' push buttons, in pixels.
inline constexpr int kButtonImagePixels = 16;

inline QString ToQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// A child control with its object name (tests find controls by it) and its place.
template <typename Control>
Control* MakeControl(QWidget* parent, const char* name, const QRect& rect) {
    auto* control = new Control(parent);
    control->setObjectName(name);
    control->setGeometry(rect);
    return control;
}

}  // namespace zotp
