/*
 * Answers where dialogs go by giving the memory copy, the screen and, if needed, the file's point
 * to ChooseRememberedPoint.
 */
#include "app/WindowPosition.h"

#include <optional>

#include "storage/PointFile.h"

namespace zotp {

bool CWindowPosition::ReadPoint(int& cx, int& cy, const ScreenInfo& screen) const {
    std::optional<ScreenPoint> fromFile;
    // A memory copy equal to a default-made point counts as empty.
    if (m_memory == ScreenPoint{}) {
        ScreenPoint file;
        if (ReadPointFile(file.cx, file.cy)) {
            fromFile = file;
        }
    }
    const std::optional<ScreenPoint> chosen = ChooseRememberedPoint(m_memory, screen, fromFile);
    if (!chosen) {
        return false;
    }
    cx = chosen->cx;
    cy = chosen->cy;
    return true;
}

bool CWindowPosition::WritePoint(int cx, int cy) {
    // A failed write is not reported: the position still holds for the running process.
    WritePointFile(cx, cy);
    m_memory = {cx, cy};
    return true;
}

bool CWindowPosition::PointFileExists() const {
    // The namespace must be spelled out: the bare name would find this member and call itself
    // without end.
    return zotp::PointFileExists();
}

CWindowPosition& GetWindowPosition() {
    static CWindowPosition position;
    return position;
}

}  // namespace zotp
