#pragma once

// The compile-time builders of the decoder's lookup tables, from the standard's Annex K tables.
// The library builds the tables it reads from these; the tests build the simpler one-lookup forms
// from them too and check the decoder's tables against those.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "decode/jpeg_tables.h"

namespace korvane::jpeg::build {

constexpr HuffmanCodes makeCodes(std::array<std::uint8_t, 16> counts,
                                 std::initializer_list<std::uint8_t> symbols) {
    HuffmanCodes codes{counts, {}, 0};
    for (std::uint8_t s : symbols) {
        codes.symbols[static_cast<std::size_t>(codes.symbolCount++)] = s;
    }
    return codes;
}

inline constexpr HuffmanCodes kDcLum = makeCodes({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
                                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

inline constexpr HuffmanCodes kDcChr = makeCodes({0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
                                                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});

inline constexpr HuffmanCodes kAcLum = makeCodes(
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
     0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
     0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
     0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
     0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
     0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
     0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
     0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
     0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
     0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa});

inline constexpr HuffmanCodes kAcChr = makeCodes(
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
     0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
     0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
     0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
     0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
     0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
     0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
     0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
     0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
     0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa});

// One code of a table: its bits (right-aligned), length and symbol.
struct Code {
    std::uint32_t bits;
    int length;
    std::uint8_t symbol;
};

// Codes assigned as T.81 Annex C does: in order of length, consecutive values, shifted left by
// one at each new length.
struct CodeList {
    std::array<Code, 162> codes{};
    int count = 0;
    int maxLength = 0;
};

constexpr CodeList assignCodes(const HuffmanCodes& codes) {
    CodeList list;
    std::uint32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < codes.counts[static_cast<std::size_t>(length - 1)]; ++i) {
            list.codes[static_cast<std::size_t>(list.count++)] = {
                code, length, codes.symbols[static_cast<std::size_t>(k++)]};
            list.maxLength = length;
            ++code;
        }
        code <<= 1;
    }
    return list;
}

constexpr std::uint16_t nibbleLeaf(int length, std::uint8_t symbol) {
    return static_cast<std::uint16_t>(kNibbleLeaf | (length << 8) | symbol);
}

constexpr NibbleTable buildNibbleTable(const HuffmanCodes& codes) {
    const CodeList list = assignCodes(codes);
    NibbleTable table{};
    int subTables = 1;
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        int sub = 0;
        int level = 0;
        while (code.length > 4 * (level + 1)) {
            const std::uint32_t nibble = (code.bits >> (code.length - 4 * (level + 1))) & 15u;
            const std::size_t index = static_cast<std::size_t>(sub) * 16u + nibble;
            if (table[index] == 0) {
                table[index] = static_cast<std::uint16_t>(subTables++);
            }
            sub = table[index];
            ++level;
        }
        const int spare = 4 * (level + 1) - code.length;
        const std::uint32_t inLevel = code.bits & ((1u << (code.length - 4 * level)) - 1u);
        const std::uint32_t base = inLevel << spare;
        for (std::uint32_t j = 0; j < (1u << spare); ++j) {
            table[static_cast<std::size_t>(sub) * 16u + base + j] =
                nibbleLeaf(code.length, code.symbol);
        }
    }
    // What is left unassigned lies on the all-ones path past the longest code: the invalid
    // pattern.
    for (int s = 0; s < subTables; ++s) {
        for (int j = 0; j < 16; ++j) {
            std::uint16_t& entry = table[static_cast<std::size_t>(s * 16 + j)];
            if (entry == 0) {
                entry = nibbleLeaf(list.maxLength, 0);
            }
        }
    }
    return table;
}

// The one-lookup DC form, indexed by the next kDcFastBits bits: code length << 8 | magnitude
// category.
constexpr std::array<std::uint16_t, 1u << kDcFastBits> buildDcFast(const HuffmanCodes& codes) {
    const CodeList list = assignCodes(codes);
    std::array<std::uint16_t, 1u << kDcFastBits> table{};
    for (auto& entry : table) {
        entry = static_cast<std::uint16_t>(list.maxLength << 8);  // the invalid pattern
    }
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        const int spare = kDcFastBits - code.length;
        for (std::uint32_t j = 0; j < (1u << spare); ++j) {
            table[(code.bits << spare) | j] =
                static_cast<std::uint16_t>((code.length << 8) | code.symbol);
        }
    }
    return table;
}

// The one-lookup AC form, indexed by the next kAcFastBits bits. Three kinds of entry:
//  - complete (bits 0..7 non-zero): code and value bits together fit the index. Bits 0..7 hold
//    the bits to consume, bits 8..11 the zero run, bits 16..31 the signed coefficient value.
//    End of block is the complete entry with run 0 and value 0.
//  - code only (bits 0..7 zero, bits 8..15 non-zero): the code fits but its value bits do not.
//    Bits 8..15 hold the code length, bits 16..23 the run/size symbol.
//  - zero: the code is longer than the index; use the nibble table.
constexpr std::array<std::uint32_t, 1u << kAcFastBits> buildAcFast(const HuffmanCodes& codes) {
    const CodeList list = assignCodes(codes);
    std::array<std::uint32_t, 1u << kAcFastBits> table{};
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        if (code.length > kAcFastBits) {
            continue;
        }
        const int run = code.symbol >> 4;
        const int size = code.symbol & 15;
        const int spare = kAcFastBits - code.length;
        for (std::uint32_t j = 0; j < (1u << spare); ++j) {
            std::uint32_t entry;
            if (code.length + size <= kAcFastBits) {
                int value = 0;
                if (size > 0) {
                    value = static_cast<int>(j >> (spare - size));
                    if (value < (1 << (size - 1))) {
                        value -= (1 << size) - 1;
                    }
                }
                entry = (static_cast<std::uint32_t>(value) << 16) |
                        static_cast<std::uint32_t>(run << 8) |
                        static_cast<std::uint32_t>(code.length + size);
            } else {
                entry = (static_cast<std::uint32_t>(code.symbol) << 16) |
                        static_cast<std::uint32_t>(code.length << 8);
            }
            table[(code.bits << spare) | j] = entry;
        }
    }
    return table;
}

// What follows a complete AC coefficient of the one-lookup form within the same index, in a
// table of the same index:
//  - bits 0..3: bits of a second complete coefficient that lies wholly in the index (0: none);
//  - bits 4..8: how far it advances the position (run + 1; 0 when there is none or it is end of
//    block); bits 16..31: its signed value (0 when there is none);
//  - bits 9..12: its zero run (0 when there is none);
//  - bit 13 (kAcNextEnds): the block ends here, with the first coefficient or the second.
// Zero where the first coefficient does not complete in the index.
constexpr std::array<std::uint32_t, 1u << kAcFastBits> buildAcNext(
    const std::array<std::uint32_t, 1u << kAcFastBits>& fast) {
    constexpr std::uint32_t kMask = (1u << kAcFastBits) - 1;
    std::array<std::uint32_t, 1u << kAcFastBits> table{};
    for (std::uint32_t i = 0; i <= kMask; ++i) {
        const std::uint32_t first = fast[i];
        const std::uint32_t firstBits = first & 0xFF;
        if (firstBits == 0) {
            continue;
        }
        if ((first >> 8) == 0) {
            table[i] = kAcNextEnds;  // end of block: nothing follows in this block
            continue;
        }
        // The bits after the first coefficient, followed by zeros: the second's entry depends
        // only on its own bits, so it counts when they all lie in the index.
        const std::uint32_t second = fast[(i << firstBits) & kMask];
        const std::uint32_t secondBits = second & 0xFF;
        if (secondBits == 0 || firstBits + secondBits > static_cast<std::uint32_t>(kAcFastBits)) {
            continue;
        }
        if ((second >> 8) == 0) {
            table[i] = secondBits | kAcNextEnds;
            continue;
        }
        const std::uint32_t run = (second >> 8) & 15;
        table[i] = secondBits | ((run + 1) << 4) | (run << 9) | (second & 0xFFFF0000u);
    }
    return table;
}

constexpr std::array<std::uint16_t, 1u << kDcFastBits> buildDcStep(const HuffmanCodes& codes) {
    const CodeList list = assignCodes(codes);
    std::array<std::uint16_t, 1u << kDcFastBits> table{};
    for (auto& entry : table) {
        entry = static_cast<std::uint16_t>(list.maxLength | list.maxLength << 12);  // invalid
    }
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        const int category = code.symbol & 15;
        const int spare = kDcFastBits - code.length;
        for (std::uint32_t j = 0; j < (1u << spare); ++j) {
            table[(code.bits << spare) | j] = static_cast<std::uint16_t>(
                (code.length + category) | category << 8 | code.length << 12);
        }
    }
    return table;
}

constexpr std::array<std::uint64_t, 1u << kAcFastBits> buildAcStep(
    const HuffmanCodes& codes, const std::array<std::uint32_t, 1u << kAcFastBits>& next) {
    const CodeList list = assignCodes(codes);
    std::array<std::uint64_t, 1u << kAcFastBits> table{};
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        if (code.length > kAcFastBits) {
            continue;
        }
        const std::uint64_t run = code.symbol >> 4;
        const std::uint64_t size = code.symbol & 15;
        const bool endOfBlock = code.symbol == 0;
        const std::uint64_t firstBits = static_cast<std::uint64_t>(code.length) + size;
        const int spare = kAcFastBits - code.length;
        for (std::uint32_t j = 0; j < (1u << spare); ++j) {
            const std::uint32_t index = (code.bits << spare) | j;
            std::uint64_t entry = static_cast<std::uint64_t>(code.length) << 8 | size << 13 |
                                  (endOfBlock ? 0 : run + 1) << 17 | run << 22 | firstBits << 36;
            std::uint64_t total = firstBits;
            if (endOfBlock) {
                entry |= kAcStepEnds;
            } else if (firstBits <= static_cast<std::uint64_t>(kAcFastBits)) {
                const std::uint32_t follow = next[index];
                total += follow & 15;
                entry |= static_cast<std::uint64_t>((follow >> 9) & 15) << 26 |
                         static_cast<std::uint64_t>((follow >> 4) & 31) << 30 |
                         static_cast<std::uint64_t>(follow >> 16) << 48;
                if ((follow & kAcNextEnds) != 0) {
                    entry |= kAcStepEnds;
                }
            }
            table[index] = entry | total;
        }
    }
    return table;
}

// The window value (next 16 bits) where the codes longer than kAcFastBits begin; the long-code
// table must start at or before it.
constexpr std::uint32_t firstLongWindow(const HuffmanCodes& codes) {
    const CodeList list = assignCodes(codes);
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        if (code.length > kAcFastBits) {
            return (code.bits >> (code.length - kAcFastBits)) << (16 - kAcFastBits);
        }
    }
    return 0x10000;
}

constexpr std::array<std::uint16_t, kAcLongEntries> buildAcLong(const HuffmanCodes& codes) {
    const CodeList list = assignCodes(codes);
    std::array<std::uint16_t, kAcLongEntries> table{};
    for (auto& entry : table) {
        entry = static_cast<std::uint16_t>(list.maxLength << 8);  // the invalid pattern
    }
    for (int c = 0; c < list.count; ++c) {
        const Code& code = list.codes[static_cast<std::size_t>(c)];
        if (code.length <= kAcFastBits) {
            continue;
        }
        const int spare = 16 - code.length;
        for (std::uint32_t j = 0; j < (1u << spare); ++j) {
            table[((code.bits << spare) | j) - kAcLongBase] =
                static_cast<std::uint16_t>((code.length << 8) | code.symbol);
        }
    }
    return table;
}

constexpr std::array<std::uint8_t, 1408> buildRangeLimit() {
    std::array<std::uint8_t, 1408> table{};
    std::size_t i = 256;  // 256 zeros
    for (int v = 0; v < 256; ++v) {
        table[i++] = static_cast<std::uint8_t>(v);
    }
    for (int n = 0; n < 384; ++n) {
        table[i++] = 255;
    }
    i += 384;  // 384 zeros
    for (int v = 0; v < 128; ++v) {
        table[i++] = static_cast<std::uint8_t>(v);
    }
    return table;
}

}  // namespace korvane::jpeg::build
