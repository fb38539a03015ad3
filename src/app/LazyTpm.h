// The TPM Software Stack's libraries the tray program opens on first use (see LazyLibrary.h).
#pragma once

namespace zotp {

inline constexpr const char* kTpmLoaderLibrary = "libtss2-tctildr.so.0";
inline constexpr const char* kTpmEsysLibrary = "libtss2-esys.so.0";
inline constexpr const char* kTpmMarshalLibrary = "libtss2-mu.so.0";

}  // namespace zotp
