#pragma once
// The application's identity and package information, fixed when the till is built.

#include <string_view>

namespace config {

inline constexpr std::string_view kProductName = "NUVRO Restaurant POS";
inline constexpr std::string_view kVersion = "1.2.5";
inline constexpr std::string_view kIdentifier = "com.nuvro.restaurantpos";

inline constexpr std::string_view kPackageAuthors = "Vantrelo";
inline constexpr std::string_view kPackageDescription = "NUVRO Restaurant POS - envoltorio Windows";
inline constexpr std::string_view kPackageName = "nuvro-pos-desktop";

}  // namespace config
