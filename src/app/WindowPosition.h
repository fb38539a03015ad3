// The shared dialog position: a memory copy in front of point.json. All dialogs appear
// with their top-left corner here, so switching dialogs never makes the window jump.
#pragma once

#include "shell/PositionRules.h"

namespace zotp {

class CWindowPosition {
public:
    // The point to place dialogs at, or false (outputs untouched) when none is usable on
    // this screen; the file is read only while nothing is in memory.
    bool ReadPoint(int& cx, int& cy, const ScreenInfo& screen) const;
    // Remembers the point in memory and in point.json; the memory copy holds even when the
    // file could not be written, so the position stays for this run.
    bool WritePoint(int cx, int cy);
    bool PointFileExists() const;
    // Forgets the memory copy (a new run).
    void Reset() { m_memory = {}; }

private:
    ScreenPoint m_memory;
};

// The one store of the running program.
CWindowPosition& GetWindowPosition();

}  // namespace zotp
