#pragma once
// The application's icon, made from the brand mark when the client is built
// and carried inside the executable.

#include <cstdint>
#include <span>

namespace quorvel {

// 8-bit RGBA, rows top to bottom, alpha not premultiplied: width * height * 4
// bytes.
struct IconImage {
    int width;
    int height;
    std::span<const std::uint8_t> rgba;
};

// 32 x 32 (4,096 bytes): the icon of every window that sets none of its own,
// and the tray icon's image.
IconImage app_icon();

// The same mark at 32, 64 and 128 pixels, smallest first (the first is
// app_icon()), for a window's icon list.
std::span<const IconImage> app_icon_sizes();

}  // namespace quorvel
