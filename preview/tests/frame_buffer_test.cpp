// Frame buffers and bitmap headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "preview/frame_buffer.h"
#include "preview/tests/refusing_memory.h"

namespace korvane::preview {
namespace {

// Checks the two 640 by 480 bitmap headers and the buffer built from them. The header tests pin
// the fields both kinds share, then the size and resolution where they differ. The buffer tests
// pass a display header to create, then check storage, row addressing, and the empty state left
// when memory is refused or the header is not accepted.
TEST(FrameHeaders, DisplayAndCaptureDescribeTheSameBottomUpFrame) {
    const BitmapInfoHeader display = DisplayFrameHeader();
    const BitmapInfoHeader capture = CaptureFrameHeader(96, 96);
    for (const BitmapInfoHeader& h : {display, capture}) {
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, 640);
        EXPECT_EQ(h.height, 480);  // positive: rows bottom-up
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bitCount, 24);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.clrUsed, 0u);
        EXPECT_EQ(h.clrImportant, 0u);
        // 640 pixels of 3 bytes make 1920, already a multiple of four, so the rows carry no
        // padding.
        EXPECT_EQ(BitmapRowBytes(h), 1920u);
    }
    EXPECT_EQ(display.sizeImage, 0u);
    EXPECT_EQ(display.xPelsPerMeter, 0);
    EXPECT_EQ(display.yPelsPerMeter, 0);
    // 1920 bytes per row times 480 rows. The display header leaves this field at zero, which the
    // format allows for uncompressed pictures.
    EXPECT_EQ(capture.sizeImage, 921600u);
}

TEST(FrameHeaders, CaptureResolutionFollowsEachDpiSetting) {
    struct Case {
        std::int32_t horizontal, vertical;
        std::int32_t x, y;
    };
    // Expected values are dpi times 39.4 with the fraction dropped, so 1 dpi gives 39. The extreme
    // settings exceed 32 bits once multiplied and must clamp to the type's limits, because
    // converting an out-of-range double to an integer is undefined.
    const Case cases[] = {
        {96, 96, 3782, 3782},    // 3782.4
        {120, 120, 4728, 4728},  // exactly 4728 although 39.4 is not exact in binary
        {72, 300, 2836, 11820},  // each axis from its own setting; 2836.8 truncates
        {0, 1, 0, 39},           //
        {-96, 96, -3782, 3782},  // truncation toward zero
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.horizontal << " x " << c.vertical << " dpi");
        const BitmapInfoHeader h = CaptureFrameHeader(c.horizontal, c.vertical);
        EXPECT_EQ(h.xPelsPerMeter, c.x);
        EXPECT_EQ(h.yPelsPerMeter, c.y);
    }
}

TEST(FrameBuffer, HoldsOneFrameOfZeroedBottomUpRows) {
    FrameBuffer buffer;
    EXPECT_FALSE(buffer.valid());
    EXPECT_EQ(buffer.bits(), nullptr);
    EXPECT_EQ(buffer.pictureRow(0), nullptr);

    ASSERT_TRUE(buffer.create(DisplayFrameHeader()));
    ASSERT_TRUE(buffer.valid());
    // The display header's sizeImage is zero, so the byte count has to come from the row size and
    // height.
    EXPECT_EQ(buffer.byteCount(), camera::kLiveFrameBytes);
    EXPECT_EQ(buffer.rowBytes(), 1920u);
    EXPECT_EQ(buffer.width(), 640);
    EXPECT_EQ(buffer.height(), 480);
    EXPECT_TRUE(std::all_of(buffer.bits(), buffer.bits() + camera::kLiveFrameBytes,
                            [](std::uint8_t b) { return b == 0; }));
    // The top picture row is the last one stored, the bottom row the first.
    EXPECT_EQ(buffer.pictureRow(0), buffer.bits() + 479 * 1920);
    // Picture row r starts at (479 - r) * 1920.
    EXPECT_EQ(buffer.pictureRow(479), buffer.bits());
    // By that formula row -1 would start at 921600, just past the end, and row 480 at -1920,
    // before the start; both must give null instead.
    EXPECT_EQ(buffer.pictureRow(-1), nullptr);
    EXPECT_EQ(buffer.pictureRow(480), nullptr);
}

TEST(FrameBuffer, NoMemoryLeavesNoBuffer) {
    RefusingMemory memory;
    memory.refuse = true;
    FrameBuffer buffer;
    EXPECT_FALSE(buffer.create(DisplayFrameHeader(), memory));
    EXPECT_FALSE(buffer.valid());
    EXPECT_EQ(buffer.bits(), nullptr);
    EXPECT_EQ(buffer.byteCount(), 0u);
    EXPECT_EQ(buffer.pictureRow(10), nullptr);
    // One request shows that create used the memory it was given and did not retry after the
    // refusal.
    EXPECT_EQ(memory.requests, 1);
}

TEST(FrameBuffer, RefusesHeadersOfOtherKinds) {
    // Changes one field of an otherwise accepted header, so each refusal is due to that field
    // alone.
    auto with = [](auto change) {
        BitmapInfoHeader h = DisplayFrameHeader();
        change(h);
        return h;
    };
    const BitmapInfoHeader bad[] = {
        with([](BitmapInfoHeader& h) { h.bitCount = 32; }),
        with([](BitmapInfoHeader& h) { h.height = -480; }),  // top-down
        with([](BitmapInfoHeader& h) { h.width = 0; }),
        with([](BitmapInfoHeader& h) { h.compression = 1; }),
        with([](BitmapInfoHeader& h) { h.width = 1 << 20; }),
    };
    RefusingMemory memory;
    for (const BitmapInfoHeader& h : bad) {
        FrameBuffer buffer;
        EXPECT_FALSE(buffer.create(h, memory));
        EXPECT_FALSE(buffer.valid());
    }
    // The count covers all five headers: each is turned down before any memory is requested, even
    // the widest, which would need 3145728 * 480 bytes.
    EXPECT_EQ(memory.requests, 0);
}

}  // namespace
}  // namespace korvane::preview
