// The decoder's Huffman lookup tables, computed at compile time from the standard's tables.
#include "decode/jpeg_tables.h"

#include "decode/jpeg_table_builders.h"

namespace korvane::jpeg {

using namespace build;

// The lookup tables below are built from these same builder constants, so the plain codes and
// their lookup forms stay in step.
const HuffmanCodes kDcLuminanceCodes = kDcLum;
const HuffmanCodes kDcChrominanceCodes = kDcChr;
const HuffmanCodes kAcLuminanceCodes = kAcLum;
const HuffmanCodes kAcChrominanceCodes = kAcChr;

// For example, zig-zag index 2 holds 8, which is row 1, column 0.
const std::array<std::uint8_t, 80> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33,
    40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36,
    29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54,
    47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// constinit makes the build fail if a builder cannot run at compile time, so no table waits for
// start-up initialisation.
constinit const std::array<std::uint8_t, 1408> kRangeLimit = buildRangeLimit();

constinit const std::array<NibbleTable, 2> kDcNibbleTables = {buildNibbleTable(kDcLum),
                                                              buildNibbleTable(kDcChr)};
constinit const std::array<NibbleTable, 2> kAcNibbleTables = {buildNibbleTable(kAcLum),
                                                              buildNibbleTable(kAcChr)};

constinit const std::array<std::array<std::uint16_t, 1u << kDcFastBits>, 2> kDcStepTables = {
    buildDcStep(kDcLum), buildDcStep(kDcChr)};
constinit const std::array<std::array<std::uint64_t, 1u << kAcFastBits>, 2> kAcStepTables = {
    buildAcStep(kAcLum, buildAcNext(buildAcFast(kAcLum))),
    buildAcStep(kAcChr, buildAcNext(buildAcFast(kAcChr)))};
constinit const std::array<std::array<std::uint16_t, kAcLongEntries>, 2> kAcLongTables = {
    buildAcLong(kAcLum), buildAcLong(kAcChr)};

// The long tables are indexed by the 16-bit window less kAcLongBase, so a long code below the base
// would index before the table. The base 0xFEC0 leaves 0x140, or 320, entries.
static_assert(firstLongWindow(kAcLum) >= kAcLongBase && firstLongWindow(kAcChr) >= kAcLongBase);
// The header's maximum lengths are written by hand; these checks tie them to the tables.
static_assert(assignCodes(kDcLum).maxLength == kDcLuminanceMaxLength);
static_assert(assignCodes(kDcChr).maxLength == kDcChrominanceMaxLength);
static_assert(assignCodes(kAcLum).maxLength == kAcMaxLength);
static_assert(assignCodes(kAcChr).maxLength == kAcMaxLength);
// 162 symbols fill HuffmanCodes::symbols exactly.
static_assert(kAcLum.symbolCount == 162 && kAcChr.symbolCount == 162);

}  // namespace korvane::jpeg
