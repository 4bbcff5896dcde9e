#pragma once
// Who the application is; fixed when it is built.

namespace zavro::host::identity {

inline constexpr const char* kProductName = "ZAVRO PDF";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kIdentifier = "com.zavro.pdf";
inline constexpr const char* kPackageName = "zavro-pdf";
inline constexpr const char* kDescription = "ZAVRO PDF - Lector y editor de PDF de escritorio";
inline constexpr const char* kAuthors = "ZAVRO";
inline constexpr const char* kWindowLabel = "main";

}  // namespace zavro::host::identity
