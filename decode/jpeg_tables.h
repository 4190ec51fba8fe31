#pragma once

// Constant tables of the camera-stream JPEG decoder: the Annex K Huffman tables of T.81 in the two
// lookup forms the decoder uses, the zig-zag order and the range-limit table.

#include <array>
#include <cstdint>

namespace korvane::jpeg {

// The tables are only used inside this library; hidden visibility lets position-independent code
// address them directly instead of through the global offset table.
#define KORVANE_JPEG_TABLE [[gnu::visibility("hidden")]] extern

// A Huffman table as T.81 writes it: the number of codes of each length 1..16, then the symbols
// in code order.
struct HuffmanCodes {
    std::array<std::uint8_t, 16> counts;
    std::array<std::uint8_t, 162> symbols;
    int symbolCount;
};

// Tables K.3 (DC luminance), K.4 (DC chrominance), K.5 (AC luminance) and K.6 (AC chrominance).
KORVANE_JPEG_TABLE const HuffmanCodes kDcLuminanceCodes;
KORVANE_JPEG_TABLE const HuffmanCodes kDcChrominanceCodes;
KORVANE_JPEG_TABLE const HuffmanCodes kAcLuminanceCodes;
KORVANE_JPEG_TABLE const HuffmanCodes kAcChrominanceCodes;

// The Annex K codes are complete except for the all-ones pattern of the longest length, which is
// no code. A decoder that meets it consumes that many bits and takes symbol 0 (for DC:
// category 0, for AC: end of block), so corrupt data can neither stall nor derail the reader.
inline constexpr int kDcLuminanceMaxLength = 9;
inline constexpr int kDcChrominanceMaxLength = 11;
inline constexpr int kAcMaxLength = 16;

// Zig-zag index to natural (row-major) position; the 16 entries past 63 are 63, so that a run
// overshooting the end of the block lands on position 63.
KORVANE_JPEG_TABLE const std::array<std::uint8_t, 80> kNaturalOrder;

// 256 zeros, 0..255, 384 × 255, 384 zeros, 0..127. Entry kRangeLimitCentre + (x & 1023) is
// x + 128 clamped to 0..255 for every x in -512..511.
KORVANE_JPEG_TABLE const std::array<std::uint8_t, 1408> kRangeLimit;
inline constexpr int kRangeLimitCentre = 384;

// Multi-level lookup tables indexed by successive 4-bit groups of the bit buffer (the portable
// form). Sub-table s occupies entries 16 s .. 16 s + 15; sub-table 0 is the root. An entry with
// kNibbleLeaf set is a leaf: code length in bits 8..12, symbol in bits 0..7. Any other entry
// links to the sub-table of that number.
inline constexpr std::uint16_t kNibbleLeaf = 0x8000;
inline constexpr int kNibbleTableCapacity = 64 * 16;
using NibbleTable = std::array<std::uint16_t, kNibbleTableCapacity>;

// Index 0 luminance, 1 chrominance (the component's table-set selector).
KORVANE_JPEG_TABLE const std::array<NibbleTable, 2> kDcNibbleTables;
KORVANE_JPEG_TABLE const std::array<NibbleTable, 2> kAcNibbleTables;

// Looks up the code at the top of `bits` (the next bit in bit 31): returns the leaf entry.
inline std::uint16_t nibbleLookup(const NibbleTable& table, std::uint32_t bits) {
    std::uint16_t entry = table[bits >> 28];
    int shift = 24;
    while ((entry & kNibbleLeaf) == 0) {
        entry = table[entry * 16u + ((bits >> shift) & 15u)];
        shift -= 4;
    }
    return entry;
}

// The fast entropy decoder looks codes up by the next 11 bits of the bit buffer. Every DC code,
// including the invalid pattern, is at most 11 bits long, so every DC index resolves.
inline constexpr int kDcFastBits = 11;
inline constexpr int kAcFastBits = 11;

// The simpler one-lookup forms the step tables below are built from (jpeg_table_builders.h):
// the DC form (code length << 8 | magnitude category), the AC form (the complete coefficient,
// the code only, or nothing when the code is longer than the index) and what follows a complete
// AC coefficient within the same index. The bits below mark the AC follow-up form's end of block.
inline constexpr std::uint32_t kAcNextEnds = 1u << 13;

// The two tables the fast decoder reads, each entry telling at once how many bits to consume
// (bits 0..5), so that the bit buffer can be shifted by the entry itself.
//
// DC, indexed by the next kDcFastBits bits: bits 0..5 code length + magnitude category, bits 8..11
// the category, bits 12..15 the code length.
KORVANE_JPEG_TABLE const std::array<std::array<std::uint16_t, 1u << kDcFastBits>, 2> kDcStepTables;

// AC, indexed by the next kAcFastBits bits, one 64-bit entry for the first coefficient (whose
// value the decoder takes from the bits) and a second that lies wholly in the same index (whose
// value is in the entry).
// Zero where the code is longer than the index. Otherwise:
//  - bits 0..5: bits to consume, the first coefficient's code and value bits plus, when a
//    second is carried, its bits;
//  - bits 8..12: the first's code length; bits 13..16: its magnitude category;
//  - bits 17..21: how far it advances the position (run + 1; 0 for end of block);
//  - bits 22..25: its zero run; bits 26..29: the second's zero run; bits 30..34: how far the
//    second advances the position (0 when there is none or it is end of block);
//  - bit 35 (kAcStepEnds): the block ends with the first coefficient or the second;
//  - bits 36..40: the first coefficient's bits alone (code and value);
//  - bits 48..63: the second's signed value (0 when there is none).
inline constexpr std::uint64_t kAcStepEnds = std::uint64_t{1} << 35;
KORVANE_JPEG_TABLE const std::array<std::array<std::uint64_t, 1u << kAcFastBits>, 2> kAcStepTables;

// AC codes longer than kAcFastBits: in both Annex K tables every code longer than 10 bits begins
// with the same nine ones and a zero or more ones, so the next 16 bits, less kAcLongBase, index
// a flat table of the leaves of those longer than the index: code length << 8 | run/size symbol
// (the invalid all-ones pattern: length 16, symbol 0). The index is 11 bits: the 11-bit
// codes and more pairs then complete in one lookup; the two step tables grow to 32 KiB, which
// still measured faster than a 10-bit index on detailed frames.
inline constexpr std::uint32_t kAcLongBase = 0xFEC0;
inline constexpr std::size_t kAcLongEntries = 0x10000 - kAcLongBase;
KORVANE_JPEG_TABLE const std::array<std::array<std::uint16_t, kAcLongEntries>, 2> kAcLongTables;

}  // namespace korvane::jpeg
