/*
 * Holds the product's name and version as compile-time string constants.
 */
#pragma once

namespace qf::app {

inline constexpr char const* PRODUCT_NAME = "Quenfold";
inline constexpr char const* PRODUCT_VERSION = "0.5.0";

} // namespace qf::app
