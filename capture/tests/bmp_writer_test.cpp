// Tests of the BMP writer: headers, row order and padding, against pictures of known pixels.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/bmp_writer.h"
#include "platform/little_endian.h"
#include "testsupport/temp_dir.h"

namespace korvane {
namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& f, std::size_t at) {
    return platform::loadLe32(f.data() + at);
}

// A 3 × 2 picture whose rows are 12 bytes apart (padding the writer must not copy).
struct SmallPicture {
    std::vector<std::uint8_t> pixels = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  0xEE, 0xEE, 0xEE,  // bottom row
        10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE,  // top row
    };
    Bgr24Image image() const { return {3, 2, 12, pixels}; }
};

TEST(BmpWriter, HeadersRowsAndPadding) {
    const SmallPicture p;
    const auto f = encodeBmp24(p.image(), 300, 96);
    ASSERT_EQ(f.size(), 54u + 2 * 12);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32(f, 2), f.size());
    EXPECT_EQ(u32(f, 10), 54u);
    EXPECT_EQ(u32(f, 14), 40u);
    EXPECT_EQ(u32(f, 18), 3u);
    EXPECT_EQ(u32(f, 22), 2u);
    EXPECT_EQ(f[26] | (f[27] << 8), 1);
    EXPECT_EQ(f[28] | (f[29] << 8), 24);
    EXPECT_EQ(u32(f, 30), 0u);  // uncompressed
    EXPECT_EQ(u32(f, 34), 24u);
    EXPECT_EQ(u32(f, 38), 11811u);  // 300 dpi
    EXPECT_EQ(u32(f, 42), 3780u);   // 96 dpi
    const std::vector<std::uint8_t> rows(f.begin() + 54, f.end());
    const std::vector<std::uint8_t> expected = {1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                                10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
    EXPECT_EQ(rows, expected);
}

TEST(BmpWriter, RefusesPicturesThatDoNotDescribeTheirPixels) {
    const SmallPicture p;
    const std::span<const std::uint8_t> px = p.pixels;
    const Bgr24Image bad[] = {
        {0, 2, 12, px}, {3, 0, 12, px}, {3, 2, 8, px}, {3, 2, 12, px.first(20)}, {-3, 2, 12, px},
    };
    for (const Bgr24Image& image : bad) {
        EXPECT_TRUE(encodeBmp24(image).empty()) << image.width << "x" << image.height;
    }
    // The last row needs no stride padding behind it.
    EXPECT_FALSE(encodeBmp24({3, 2, 12, px.first(21)}).empty());
}

class BmpFile : public ::testing::Test {
  protected:
    testsupport::TempDir temp{"korvane-bmp"};
    std::filesystem::path dir{temp.path()};
};

TEST_F(BmpFile, WritesTheWholeFileUnderItsName) {
    const SmallPicture p;
    const auto path = (dir / "still.bmp").string();
    std::string error;
    ASSERT_TRUE(writeBmp24(path, p.image(), 96, 96, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, encodeBmp24(p.image(), 96, 96));
    // Only the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(BmpFile, FailureLeavesNothingAndSaysWhy) {
    const SmallPicture p;
    std::string error;
    EXPECT_FALSE(writeBmp24((dir / "missing" / "still.bmp").string(), p.image(), 96, 96, &error));
    EXPECT_NE(error.find("still.bmp"), std::string::npos) << error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 0);
    // An existing file is kept when its replacement cannot be made.
    const auto path = (dir / "keep.bmp").string();
    ASSERT_TRUE(writeBmp24(path, p.image(), 96, 96, &error));
    EXPECT_FALSE(writeBmp24(path, {0, 0, 0, {}}, 96, 96, &error));
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 24u);
}

}  // namespace
}  // namespace korvane
