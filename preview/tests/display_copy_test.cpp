// The display copy's row kernel against its portable form, and the pixels it makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decode/pixel_convert.h"
#include "preview/display_copy.h"

namespace korvane::preview {
namespace {

TEST(DisplayCopyTest, PixelBecomesBlueGreenRedOpaque) {
    const std::vector<std::uint8_t> src = {0x10, 0x20, 0x30, 0xFF, 0x00, 0x7F};
    std::vector<std::uint8_t> dst(8, 0);
    copyRowBgr24ToXrgb32(src.data(), dst.data(), 2);
    EXPECT_EQ(dst, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF, 0xFF, 0x00, 0x7F, 0xFF}));
}

// Every length around the vector step, each source exactly as long as its pixels (so a read past
// it shows under the address sanitizer), and nothing written past the row.
TEST(DisplayCopyTest, VectorKernelMatchesPortableForEveryLength) {
    std::mt19937 random(7);
    for (int pixels : {0, 1, 2, 5, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 384, 480, 640}) {
        std::vector<std::uint8_t> src(3 * static_cast<std::size_t>(pixels));
        for (auto& b : src) {
            b = static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint8_t> fast(4 * static_cast<std::size_t>(pixels) + 4, 0xA5);
        std::vector<std::uint8_t> portable(fast.size(), 0xA5);
        copyRowBgr24ToXrgb32(src.data(), fast.data(), pixels);
        copyRowBgr24ToXrgb32Portable(src.data(), portable.data(), pixels);
        EXPECT_EQ(fast, portable) << pixels << " pixels";
        EXPECT_EQ(fast[fast.size() - 1], 0xA5) << pixels << " pixels";
    }
}

// The 24-bit frame made from the display's picture is the frame the link's 24-bit read gives for
// the same YUY2 frame, whichever way the picture was turned; and laying that frame back gives the
// picture again.
TEST(DisplayCopyTest, FrameAndPictureAreOneAnothersInverseInEveryTurn) {
    constexpr int w = 64;
    constexpr int h = 24;
    std::mt19937 rng(9);
    std::vector<std::uint8_t> yuy2(std::size_t{w} * h * 2);
    for (auto& b : yuy2) {
        b = static_cast<std::uint8_t>(rng());
    }
    std::vector<std::uint8_t> bgr(std::size_t{w} * h * 3);
    Convert_Yuy2ToBgr24(bgr.data(), w, h, yuy2.data());
    for (const PictureTurn turn :
         {PictureTurn::kUpright, PictureTurn::kClockwise, PictureTurn::kCounterClockwise}) {
        SCOPED_TRACE(static_cast<int>(turn));
        std::vector<std::uint8_t> picture(std::size_t{w} * h * 4);
        Convert_Yuy2ToXrgb32(picture.data(), std::size_t{4} * turnedWidth(turn, w, h), w, h,
                             yuy2.data(), turn);
        std::vector<std::uint8_t> frame(bgr.size(), 0xEE);
        frameFromPicture(picture.data(), turn, w, h, frame.data(), std::size_t{w} * 3);
        EXPECT_EQ(frame, bgr);
        std::vector<std::uint8_t> again(picture.size(), 0xEE);
        pictureFromFrame(bgr.data(), std::size_t{w} * 3, w, h, {again.data(), turn});
        EXPECT_EQ(again, picture);
    }
}

}  // namespace
}  // namespace korvane::preview
