#pragma once
// Who the application is; fixed when it is built.

namespace zavro::host::identity {

inline constexpr const char* kProductName = "ZAVRO PDF";
// The project version of the build (CMake's project(... VERSION ...)).
#ifndef ZAVRO_VERSION
#error "ZAVRO_VERSION comes from the build"
#endif
inline constexpr const char* kVersion = ZAVRO_VERSION;
inline constexpr const char* kIdentifier = "com.zavro.pdf";
inline constexpr const char* kPackageName = "zavro-pdf";
inline constexpr const char* kDescription = "ZAVRO PDF - Lector y editor de PDF de escritorio";
inline constexpr const char* kAuthors = "ZAVRO";
inline constexpr const char* kWindowLabel = "main";

}  // namespace zavro::host::identity
