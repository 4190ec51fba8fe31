// The YUY2 conversions: the defining examples, orientation and layout, and every vector kernel
// against the scalar formulas over all 2^24 (Y, U, V) triples.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decode/pixel_convert.h"
#include "decode/pixel_convert_kernels.h"

namespace korvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One YUY2 sample and the colour it must give. The colour fields stand in blue, green, red order,
// the byte order of a 24-bit pixel, so an initialiser reads like the expected output.
struct ColourExample {
    std::uint8_t y, u, v;
    std::uint8_t blue, green, red;
};

class ColourExamples : public ::testing::TestWithParam<ColourExample> {};

// Runs one sample through the three public conversions as a frame of one pixel pair. Both pixels
// carry the same Y, so each output is one pixel written twice, and with a single row the bottom-up
// order has no effect.
TEST_P(ColourExamples, AllFormatsGiveTheDefinedColour) {
    const ColourExample& e = GetParam();
    const Bytes src = {e.y, e.u, e.y, e.v};
    Bytes bgr(6), rgb565(4), gray(2);
    Convert_Yuy2ToBgr24(bgr.data(), 2, 1, src.data());
    Convert_Yuy2ToRgb565(rgb565.data(), 2, 1, src.data());
    Convert_Yuy2ToGray8(gray.data(), 2, 1, src.data());
    EXPECT_EQ(bgr, (Bytes{e.blue, e.green, e.red, e.blue, e.green, e.red}));
    // Drops the low bits without rounding: 5 bits of red on top, 6 of green, 5 of blue. For blue
    // 224, green 123, red 7 the parts are 0x1C, 0x3C0 and 0, so the word is 0x3DC.
    const unsigned word = (e.red & 0xF8u) << 8 | (e.green & 0xFCu) << 3 | e.blue >> 3;
    // Each 16-bit pixel is stored low byte first, so 0x3DC appears as DC 03.
    EXPECT_EQ(rgb565,
              (Bytes{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                     static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)}));
    EXPECT_EQ(gray, (Bytes{e.y, e.y}));
}

// The expected colours fit constants in units of 1/1024, with the fraction dropped at the end. For
// Y 100, U 200, V 60 the chroma offsets from 128 are 72 and -68: blue is 100 + 1774*72/1024 =
// 224.7, so 224; green is 100 - (342*72 - 716*68)/1024 = 123.5, so 123; red is 100 - 1398*68/1024
// = 7.2, so 7. Results outside 0..255 are clamped, as the blue of the second case and the red and
// blue of the third show.
INSTANTIATE_TEST_SUITE_P(Defined, ColourExamples,
                         ::testing::Values(ColourExample{128, 128, 128, 128, 128, 128},
                                           ColourExample{255, 255, 128, 255, 212, 255},
                                           ColourExample{0, 0, 0, 0, 132, 0},
                                           ColourExample{255, 128, 128, 255, 255, 255},
                                           // No black-level offset or scaling of Y; the
                                           // constants are 1774, 716, 342, 1398.
                                           ColourExample{16, 128, 128, 16, 16, 16},
                                           ColourExample{100, 200, 60, 224, 123, 7}));

TEST(PixelConvert, WhiteIsFfffInRgb565) {
    const Bytes src = {255, 128, 255, 128};
    Bytes out(4);
    Convert_Yuy2ToRgb565(out.data(), 2, 1, src.data());
    EXPECT_EQ(out, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Two pixels of a pair share U and V but keep their own Y.
TEST(PixelConvert, PairSharesChromaNotLuma) {
    // Bytes run Y0, U, Y1, V. Chroma of 128 is neutral, so each colour channel equals its pixel's
    // own Y, and a conversion that used Y0 for both pixels would give 10 where 250 is expected.
    const Bytes src = {10, 128, 250, 128};
    Bytes out(6);
    Convert_Yuy2ToBgr24(out.data(), 2, 1, src.data());
    EXPECT_EQ(out, (Bytes{10, 10, 10, 250, 250, 250}));
}

// A public conversion with the number of bytes it writes per pixel, which the test needs to size
// its buffers. The function takes destination, width, height, source.
struct Orientation {
    const char* name;
    void (*convert)(std::uint8_t*, int, int, const std::uint8_t*);
    int bytesPerPixel;
};

class FrameOrientation : public ::testing::TestWithParam<Orientation> {};

// Rows turn bottom-up, columns stay; nothing past the frame is written.
TEST_P(FrameOrientation, FirstSourceRowLandsInTheLastDestinationRow) {
    const Orientation& o = GetParam();
    // Height 1 is its own mirror image, 2 swaps its rows, and 5 has a middle row that must stay in
    // place while the others trade ends.
    for (int h : {1, 2, 5}) {
        const int w = 6;
        Bytes src(static_cast<std::size_t>(w) * h * 2);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) {
                // Rows are 40 apart in luma and only 6 pixels wide, so no two rows share a value
                // and a misplaced row shows. The largest value is 40*4 + 5 = 165, which fits a
                // byte.
                src[static_cast<std::size_t>((r * w + x) * 2)] =
                    static_cast<std::uint8_t>(40 * r + x);
                src[static_cast<std::size_t>((r * w + x) * 2 + 1)] = 128;
            }
        }
        const std::size_t size =
            static_cast<std::size_t>(w) * h * static_cast<std::size_t>(o.bytesPerPixel);
        // The 16 extra bytes are a guard behind the frame, checked after the conversion.
        Bytes dst(size + 16, 0xEE);
        o.convert(dst.data(), w, h, src.data());
        // Each destination row equals the conversion of its source row alone.
        for (int r = 0; r < h; ++r) {
            Bytes row(static_cast<std::size_t>(w) * static_cast<std::size_t>(o.bytesPerPixel));
            // A conversion of height 1 cannot reorder rows, so it serves as the reference for this
            // row's content and leaves only the position to be tested.
            o.convert(row.data(), w, 1, src.data() + static_cast<std::ptrdiff_t>(r) * w * 2);
            const auto at = dst.begin() + static_cast<std::ptrdiff_t>(h - 1 - r) *
                                              static_cast<std::ptrdiff_t>(row.size());
            EXPECT_TRUE(std::equal(row.begin(), row.end(), at)) << "h " << h << " row " << r;
        }
        EXPECT_TRUE(std::all_of(dst.begin() + static_cast<std::ptrdiff_t>(size), dst.end(),
                                [](std::uint8_t b) { return b == 0xEE; }));
    }
    // A height of 0 leaves no row to read or write, so one buffer can stand for both source and
    // destination and must keep its fill.
    Bytes untouched(8, 0xEE);
    o.convert(untouched.data(), 2, 0, untouched.data());
    EXPECT_TRUE(
        std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

INSTANTIATE_TEST_SUITE_P(Formats, FrameOrientation,
                         ::testing::Values(Orientation{"bgr24", Convert_Yuy2ToBgr24, 3},
                                           Orientation{"rgb565", Convert_Yuy2ToRgb565, 2},
                                           Orientation{"gray8", Convert_Yuy2ToGray8, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Vector kernels against the scalar ones

struct KernelCase {
    // Index passed to convertKernelSet. Set 0 is the scalar one, the reference for the others.
    int set;
    int format;  // 0 bgr24, 1 rgb565, 2 gray8, 3 xrgb32
};

// Maps the format number of a KernelCase to the matching row function; any number other than 0, 1
// or 2 selects xrgb32.
convert::RowFn rowOf(const convert::ConvertKernels& k, int format) {
    switch (format) {
        case 0:
            return k.bgr24;
        case 1:
            return k.rgb565;
        case 2:
            return k.gray8;
        default:
            return k.xrgb32;
    }
}

// For formats 0, 1 and 2 the size falls with the number, 3 - format giving 3, 2 and 1 bytes; only
// xrgb32 needs its own case. Renumbering the formats breaks this.
int bytesPerPixel(int format) {
    return format == 3 ? 4 : 3 - format;
}

// Gives each test the row function under test and the scalar one of the same format, so that both
// sides of a comparison write the same number of bytes per pixel.
class VectorKernels : public ::testing::TestWithParam<KernelCase> {
  protected:
    convert::RowFn row() const {
        return rowOf(convert::convertKernelSet(GetParam().set), GetParam().format);
    }
    convert::RowFn scalarRow() const {
        return rowOf(convert::convertKernelSet(0), GetParam().format);
    }
    int bpp() const { return bytesPerPixel(GetParam().format); }
};

// Every (Y, U, V) triple, each Y both as the first and as the second pixel of its pair: one
// 512-pixel row per (U, V), Y0 running up and Y1 down.
TEST_P(VectorKernels, AllTriplesMatchTheScalarFormulas) {
    const int w = 512;
    const int h = 256;  // one V per row
    Bytes src(static_cast<std::size_t>(w) * h * 2);
    Bytes expected(static_cast<std::size_t>(w) * h * static_cast<std::size_t>(bpp()));
    Bytes got(expected.size());
    for (int u = 0; u < 256; ++u) {
        for (int v = 0; v < h; ++v) {
            std::uint8_t* p = src.data() + static_cast<std::size_t>(v) * w * 2;
            // With 256 pairs per row, j covers every Y value once as the first pixel, and 255 - j
            // covers each once as the second.
            for (int j = 0; j < w / 2; ++j) {
                p[4 * j] = static_cast<std::uint8_t>(j);
                p[4 * j + 1] = static_cast<std::uint8_t>(u);
                p[4 * j + 2] = static_cast<std::uint8_t>(255 - j);
                p[4 * j + 3] = static_cast<std::uint8_t>(v);
            }
        }
        // Both calls go through convertFrame with the same arguments apart from the row function
        // and the destination, so a difference can only come from the kernel.
        convert::convertFrame(scalarRow(), bpp(), expected.data(), w, h, src.data());
        convert::convertFrame(row(), bpp(), got.data(), w, h, src.data());
        ASSERT_EQ(got, expected) << "U " << u;
    }
}

// Widths that leave every possible remainder for the vector loops; nothing written past a row.
TEST_P(VectorKernels, EveryWidthRemainderMatchesAndStaysInTheRow) {
    std::mt19937 rng(5);
    // Widths are even because YUY2 stores pixels in pairs.
    for (int w = 2; w <= 98; w += 2) {
        Bytes src(static_cast<std::size_t>(w) * 2);
        for (auto& b : src) {
            b = static_cast<std::uint8_t>(rng());
        }
        const std::size_t rowBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bpp());
        // Both buffers start with the same fill and carry 32 bytes beyond the row, so the single
        // comparison below covers the pixels and the bytes after them.
        Bytes expected(rowBytes + 32, 0xEE), got(rowBytes + 32, 0xEE);
        scalarRow()(expected.data(), src.data(), w);
        row()(got.data(), src.data(), w);
        ASSERT_EQ(got, expected) << "width " << w;
    }
}

// Starts at set 1, since comparing set 0 with itself would prove nothing. Where only the scalar
// set exists the list is empty.
std::vector<KernelCase> kernelCases() {
    std::vector<KernelCase> cases;
    for (int set = 1; set < convert::convertKernelSetCount(); ++set) {
        for (int format = 0; format < 4; ++format) {
            cases.push_back({set, format});
        }
    }
    return cases;
}

std::string kernelCaseName(const ::testing::TestParamInfo<KernelCase>& info) {
    // Indexed by the format number, so the order must match the cases in rowOf.
    static const char* const kFormats[] = {"bgr24", "rgb565", "gray8", "xrgb32"};
    return std::string(convert::convertKernelSet(info.param.set).name) + "_" +
           kFormats[info.param.format];
}

// GoogleTest reports a parameterised suite without any cases as a failure. This line permits it,
// for builds or processors where kernelCases returns an empty list.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernels);
INSTANTIATE_TEST_SUITE_P(Sets, VectorKernels, ::testing::ValuesIn(kernelCases()), kernelCaseName);

// ---------------------------------------------------------------------------------------------
// The display's 32-bit picture

// A 70 × 6 frame of random samples (so every kernel's vector loop and its
// scalar tail run) and its 24-bit conversion, the colours the picture must hold.
struct RandomFrame {
    static constexpr int w = 70;
    static constexpr int h = 6;
    Bytes yuy2;
    Bytes bgr24;  // bottom-up

    // The seed is fixed, so each test that builds a frame sees the same samples.
    RandomFrame()
        : yuy2(static_cast<std::size_t>(w) * h * 2), bgr24(static_cast<std::size_t>(w) * h * 3) {
        std::mt19937 rng(11);
        for (auto& b : yuy2) {
            b = static_cast<std::uint8_t>(rng());
        }
        Convert_Yuy2ToBgr24(bgr24.data(), w, h, yuy2.data());
    }
    // Blue, green, red of frame pixel (x, y), y from the top.
    const std::uint8_t* pixel(int x, int y) const {
        // Undoes the bottom-up row order: pixel (0, 0) lies in the last stored row, at byte (5*70
        // + 0)*3 = 1050.
        return bgr24.data() + (static_cast<std::size_t>(h - 1 - y) * w + x) * 3;
    }
};

// A turn together with an independent statement of where it moves each pixel, against which the
// picture is checked.
struct TurnCase {
    const char* name;
    PictureTurn turn;
    // Where frame pixel (x, y) of a w × h frame lands in the picture.
    std::pair<int, int> (*place)(int x, int y, int w, int h);
};

const TurnCase kTurnCases[] = {
    {"upright", PictureTurn::kUpright,
     [](int x, int y, int, int) {
         // The picture is stored top row first, unlike the bottom-up 24-bit frame, so upright
         // means unchanged coordinates.
         return std::pair{x, y};
     }},
    {"clockwise", PictureTurn::kClockwise,
     [](int x, int y, int, int h) {
         // The frame's top row becomes the rightmost column: in the 70 x 6 frame, (0, 0) lands at
         // (5, 0) and (69, 0) at (5, 69).
         return std::pair{h - 1 - y, x};
     }},
    {"counter_clockwise", PictureTurn::kCounterClockwise,
     [](int x, int y, int w, int) {
         // The frame's top row becomes the leftmost column, read upwards: (0, 0) lands at (0, 69)
         // and (69, 0) at (0, 0).
         return std::pair{y, w - 1 - x};
     }},
};

class Xrgb32Picture : public ::testing::TestWithParam<TurnCase> {};

// Every pixel of the frame where the turn puts it, with the 24-bit conversion's colours and
// 0xFF; the bytes between the picture's rows (a wider stride) untouched.
TEST_P(Xrgb32Picture, HoldsTheTwentyFourBitColoursWhereTheTurnPutsThem) {
    const TurnCase& c = GetParam();
    const RandomFrame frame;
    const int pw = turnedWidth(c.turn, RandomFrame::w, RandomFrame::h);
    const int ph = turnedHeight(c.turn, RandomFrame::w, RandomFrame::h);
    const std::size_t stride = static_cast<std::size_t>(pw) * 4 + 12;
    // Set 0 is included here, because the expected colours come from the 24-bit conversion and not
    // from the scalar xrgb32 row.
    for (int set = 0; set < convert::convertKernelSetCount(); ++set) {
        Bytes picture(stride * static_cast<std::size_t>(ph), 0xEE);
        convert::convertFrameXrgb32(convert::convertKernelSet(set).xrgb32, picture.data(), stride,
                                    RandomFrame::w, RandomFrame::h, frame.yuy2.data(), c.turn);
        for (int y = 0; y < RandomFrame::h; ++y) {
            for (int x = 0; x < RandomFrame::w; ++x) {
                const auto [px, py] = c.place(x, y, RandomFrame::w, RandomFrame::h);
                const std::uint8_t* got = picture.data() + static_cast<std::size_t>(py) * stride +
                                          4 * static_cast<std::size_t>(px);
                const std::uint8_t* want = frame.pixel(x, y);
                ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] &&
                            got[3] == 0xFF)
                    << convert::convertKernelSet(set).name << " pixel " << x << "," << y;
            }
        }
        for (int r = 0; r < ph; ++r) {
            for (std::size_t i = static_cast<std::size_t>(pw) * 4; i < stride; ++i) {
                ASSERT_EQ(picture[static_cast<std::size_t>(r) * stride + i], 0xEE) << "row " << r;
            }
        }
    }
}

// Compares the public function's output with the scalar row's, so whichever kernel it runs must
// give identical bytes.
TEST_P(Xrgb32Picture, TheEntryPointUsesThisProcessorsKernel) {
    const TurnCase& c = GetParam();
    const RandomFrame frame;
    const std::size_t stride =
        static_cast<std::size_t>(turnedWidth(c.turn, RandomFrame::w, RandomFrame::h)) * 4;
    // Uses the frame's width, 70, as the row count for every turn. That is the full height of a
    // turned picture and more than the 6 rows of the upright one; the rows left over stay zero in
    // both buffers and compare equal.
    const std::size_t bytes = stride * static_cast<std::size_t>(RandomFrame::w);
    Bytes expected(bytes), got(bytes);
    convert::convertFrameXrgb32(convert::xrgb32RowScalar, expected.data(), stride, RandomFrame::w,
                                RandomFrame::h, frame.yuy2.data(), c.turn);
    Convert_Yuy2ToXrgb32(got.data(), stride, RandomFrame::w, RandomFrame::h, frame.yuy2.data(),
                         c.turn);
    EXPECT_EQ(got, expected);
}

// Windows of the upright picture, with odd and even edges (a pixel pair shares its chroma): every
// kernel set gives the whole picture's pixels there and writes nothing beside the window's rows.
TEST(Xrgb32Window, HoldsTheWholePicturesPixelsAndNothingBesideThem) {
    const RandomFrame frame;
    const std::size_t wholeStride = static_cast<std::size_t>(RandomFrame::w) * 4;
    Bytes whole(wholeStride * RandomFrame::h);
    convert::convertFrameXrgb32(convert::xrgb32RowScalar, whole.data(), wholeStride, RandomFrame::w,
                                RandomFrame::h, frame.yuy2.data(), PictureTurn::kUpright);
    // Fields are left, top, width, height. The second window starts at column 3 and ends at 42, so
    // it splits a pixel pair at both edges; the third splits one only at its right edge, column
    // 44. The single-pixel and single-column windows each take just the second pixel of a pair.
    const PictureWindow windows[] = {{0, 0, RandomFrame::w, RandomFrame::h},
                                     {2, 1, 40, 4},
                                     {3, 0, 40, 6},
                                     {4, 2, 41, 3},
                                     {1, 5, 1, 1},
                                     {RandomFrame::w - 1, 0, 1, RandomFrame::h}};
    for (int set = 0; set < convert::convertKernelSetCount(); ++set) {
        for (const PictureWindow& win : windows) {
            const std::size_t rowBytes = static_cast<std::size_t>(win.width) * 4;
            // Leaves 8 bytes, two pixels' worth, after each row to reveal a kernel that writes on
            // to the end of a pair or vector.
            const std::size_t stride = rowBytes + 8;
            Bytes out(stride * static_cast<std::size_t>(win.height), 0xEE);
            convert::convertWindowXrgb32(convert::convertKernelSet(set).xrgb32, out.data(), stride,
                                         RandomFrame::w, RandomFrame::h, frame.yuy2.data(), win);
            for (int r = 0; r < win.height; ++r) {
                const std::uint8_t* got = out.data() + static_cast<std::size_t>(r) * stride;
                // Finds the window's row inside the whole picture, at 4 bytes per pixel: the first
                // window row at left 2, top 1 starts at byte 280 + 8 = 288.
                const std::uint8_t* want = whole.data() +
                                           static_cast<std::size_t>(win.top + r) * wholeStride +
                                           4 * static_cast<std::size_t>(win.left);
                ASSERT_TRUE(std::equal(got, got + rowBytes, want))
                    << convert::convertKernelSet(set).name << " window at " << win.left << ","
                    << win.top << ", row " << r;
                ASSERT_TRUE(std::all_of(got + rowBytes, got + stride,
                                        [](std::uint8_t b) { return b == 0xEE; }))
                    << "written beside row " << r;
            }
        }
    }
    // Outside the frame: nothing written.
    Bytes out(64, 0xEE);
    // Columns 68 to 71 are asked of a frame 70 wide. The window is refused as a whole, not
    // clipped: columns 68 and 69 exist, yet they are not written either.
    Convert_Yuy2WindowToXrgb32(out.data(), 16, RandomFrame::w, RandomFrame::h, frame.yuy2.data(),
                               {RandomFrame::w - 2, 0, 4, 1});
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

INSTANTIATE_TEST_SUITE_P(Turns, Xrgb32Picture, ::testing::ValuesIn(kTurnCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane
