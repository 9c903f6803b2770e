#include "app_icon.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::uint8_t alpha_at(const IconImage& icon, int x, int y) { return icon.rgba[(y * icon.width + x) * 4 + 3]; }

// The brand mark is a round badge: clear corners, an opaque middle, at every
// size; a table written with padded rows or the wrong size would break this.
TEST(AppIcon, TheMarkAtEachSize) {
    IconImage icon = app_icon();
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(icon.rgba.size(), 4096u);
    int expected_size = 32;
    for (const IconImage& i : app_icon_sizes()) {
        EXPECT_EQ(i.width, expected_size);
        EXPECT_EQ(i.height, expected_size);
        ASSERT_EQ(i.rgba.size(), static_cast<std::size_t>(i.width * i.height * 4));
        int last = i.width - 1;
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
            EXPECT_EQ(alpha_at(i, x, y), 0) << i.width << " at " << x << "," << y;
        }
        EXPECT_EQ(alpha_at(i, i.width / 2, i.height / 2), 255) << i.width;
        EXPECT_EQ(alpha_at(i, i.width / 2, 1), alpha_at(i, i.width / 2, i.height - 2)) << i.width;
        expected_size *= 2;
    }
    EXPECT_EQ(app_icon_sizes().front().rgba.data(), icon.rgba.data());
}

}  // namespace
}  // namespace quorvel
