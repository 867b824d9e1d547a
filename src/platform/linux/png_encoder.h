#pragma once

// PNG files from straight RGBA pixels (bit depth 8, colour type 6, no interlacing), through gdk-pixbuf.

#include "common/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qf::platform::linux_host {

// The bytes of the PNG file, or the encoder's message.
Result<std::string> encode_png_rgba(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> const& pixels);

} // namespace qf::platform::linux_host
