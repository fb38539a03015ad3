// point.json: the remembered top-left corner shared by all dialogs. This is the file
// alone; the memory copy and the screen checks sit above it in the shell.
#pragma once

namespace zotp {

bool PointFileExists();

// Reads "cx" and "cy". False (outputs untouched) when the file is missing or damaged,
// or when either member is missing or not a 32-bit integer.
bool ReadPointFile(int& cx, int& cy);

// Writes {"cx":cx,"cy":cy} after making sure the per-user data folder exists; true
// only when the file was written.
bool WritePointFile(int cx, int cy);

}  // namespace zotp
