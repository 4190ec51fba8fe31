// The subject-distance readout and flash distance bands per flash iris level.
#include "control/subject_distance.h"

#include <array>

#include "control/camera_type.h"
#include "control/command_codes.h"

namespace korvane::control {
namespace {

// One flash iris level of the readout: the text per camera type, and the band for types 3 and
// 5. The texts are shown as they stand, blanks included.
struct DistanceRow {
    // Type 1, which gets a text but no band.
    std::string_view ptzRev1;
    // Type 3, with its band in the next member.
    std::string_view zoomRev2;
    int zoomRev2Band;
    // Type 4. The readout gives it no band; its band comes from the start-up table alone.
    std::string_view ptzRev2;
    // Type 5, with its band in the next member. For levels 1 to 32 these bands equal the start-up
    // table's ptzBand, so a change to one table alone would make the two disagree.
    std::string_view ptzRev3;
    int ptzRev3Band;
};

// Levels 1 to the highest flash iris level.
constexpr std::array<DistanceRow, cmd::kFlashIrisMaxLevel> kDistanceRows{{
    {"10 in ", "Under 1.2 Feet ", 1, "Under 1.2 Feet ", "Under 3 Inches ", 1},  // 1
    {"10 in ", "Under 1.2 Feet ", 1, "Under 1.2 Feet ", " 4 Inches ", 1},       // 2
    {"10 in ", "Under 1.2 Feet ", 1, "Under 1.2 Feet ", " 5 Inches ", 1},       // 3
    {"10 in ", "Under 1.2 Feet ", 1, "Under 1.2 Feet ", " 6 Inches ", 1},       // 4
    {"10 in ", "Under 1.2 Feet ", 1, "Under 1.2 Feet ", " 6.5  Inches ", 1},    // 5
    {"10 in ", "Under 1.2 Feet ", 1, "Under 1.2 Feet ", " 8 inches ", 1},       // 6
    {"1.4 Feet", " 1.2 Feet", 1, " 1.5 Feet", " 1 Foot", 1},                    // 7
    {" 1.5 Feet", " 1.5 Feet", 2, " 1.7 Feet", " 1.2 Feet", 2},                 // 8
    {"1.6 Feet", " 2.0 Feet", 2, " 1.8 Feet", " 1.3 Feet", 2},                  // 9
    {"1.8 Feet", " 2.2 Feet", 2, " 2.0 Feet", " 1.5 Feet", 2},                  // 10
    {"1.85 Feet", " 2.3 Feet", 1, " 2.2 Feet ", " 1.6 Feet", 3},                // 11
    {"1.9 Feet ", " 2.5 Feet ", 3, " 2.3 Feet ", " 1.8 Feet", 3},               // 12
    {"2 Feet", " 2.8 Feet", 3, " 2.4 Feet ", " 2 Feet", 3},                     // 13
    {" 2.4 Feet", " 3.0 Feet", 3, " 2.5 Feet ", " 2.5 Feet", 4},                // 14
    {" 2.7 Feet ", " 3.2 Feet ", 3, " 2.6 Feet ", " 3 Feet", 4},                // 15
    {" 2.9 Feet ", " 3.6 Feet ", 4, " 2.7 Feet ", " 3.5 Feet", 4},              // 16
    {" 3.7 Feet ", " 4 Feet ", 4, " 2.75 Feet ", " 4 Feet", 4},                 // 17
    {" 3.9 Feet ", " 4.8 Feet ", 4, " 2.8 Feet ", " 5 Feet", 5},                // 18
    {" 4 Feet ", " 5 Feet ", 5, " 2.9 Feet ", " 5.5 Feet", 5},                  // 19
    {" 4.2 Feet ", " 5.6 Feet ", 5, " 3 Feet ", " 6 Feet", 5},                  // 20
    {" 4.8 Feet ", " 6.8 Feet ", 5, " 3.3 Feet ", " 7 Feet", 6},                // 21
    {" 5.2 Feet ", " 7.8 Feet ", 6, " 3.8 Feet ", " 8 Feet", 6},                // 22
    {" 6.2 Feet ", " 8.9 Feet ", 6, " 4 Feet ", " 9 Feet", 6},                  // 23
    {" 7 Feet ", " 10.5 Feet ", 6, " 4.5 Feet ", " 10 Feet", 6},                // 24
    {" 8 Feet ", " 11 Feet ", 6, " 5 Feet ", " 11 Feet", 7},                    // 25
    {" 8.5 Feet ", " 12.6 Feet ", 6, " 5.5 Feet ", " 11.5 Feet", 7},            // 26
    {" 9 Feet ", " 14.8 Feet ", 6, " 6 Feet ", " 12 Feet", 7},                  // 27
    {" 9.8 Feet ", " 15.5 Feet ", 7, " 6.5 Feet ", " 12.5 Feet", 7},            // 28
    {" 10.5 Feet", " 16 Feet", 7, " 7 Feet ", " 13 Feet", 8},                   // 29
    {" 11 Feet", " 16.3 Feet", 7, " 8 Feet", " 14 - 15 Feet", 8},               // 30
    {" 11.5 Feet", " 16.8 Feet", 8, " 9 Feet ", " 16 - 17 Feet", 8},            // 31
    {" 12 Feet", " 17 Feet", 8, " 10 Feet ", " 18 -20 Feet ", 8},               // 32
}};

// The start-up bands by ranges of levels.
struct StartUpBandRow {
    // Both ends of the range are inclusive, so a row for a single level names it twice.
    int firstLevel;
    int lastLevel;
    int zoomRev2Band;  // type 3
    int ptzBand;       // types 4 and 5
};

// The ranges follow each other from 0 to 32 without gap or overlap, so each of those levels
// matches exactly one row. A new row begins wherever either band changes: level 14 has its own
// because ptzBand goes from 3 to 4 there while type 3 stays at 2.
constexpr std::array<StartUpBandRow, 14> kStartUpBands{{
    {0, 7, 1, 1},
    {8, 10, 1, 2},
    {11, 11, 1, 3},
    {12, 13, 2, 3},
    {14, 15, 2, 4},
    {16, 17, 3, 4},
    {18, 18, 3, 5},
    {19, 20, 4, 5},
    {21, 21, 4, 6},
    {22, 24, 5, 6},
    {25, 27, 6, 7},
    {28, 28, 7, 7},
    {29, 29, 7, 8},
    {30, 32, 8, 8},
}};

}  // namespace

// The level picks the row and the camera type picks the columns. The returned text views a string
// literal, so it stays valid for the whole run and the caller need not copy it.
std::optional<DistanceReading> subjectDistanceReading(int cameraType, int level) {
    // Level 0 is refused here, though startUpDistanceBand accepts it. The check must come before
    // the subtraction below, because level 0 would turn into a huge unsigned index.
    if (level < 1 || level > static_cast<int>(kDistanceRows.size())) {
        return std::nullopt;
    }
    // Rows start at level 1 and the array at 0: level 8 reads element 7, which gives type 3 the
    // text " 1.5 Feet" and band 2.
    const DistanceRow& row = kDistanceRows[static_cast<std::size_t>(level - 1)];
    switch (cameraType) {
        case kTypePtzRev1:
            // An empty band inside a reading means there is a text to show but no band to take
            // over, unlike the empty result for an unknown type. Callers have to test the two
            // separately.
            return DistanceReading{row.ptzRev1, std::nullopt};
        case kTypeZoomRev2:
            return DistanceReading{row.zoomRev2, row.zoomRev2Band};
        case kTypePtzRev2:
            return DistanceReading{row.ptzRev2, std::nullopt};
        case kTypePtzRev3:
            return DistanceReading{row.ptzRev3, row.ptzRev3Band};
        default:
            return std::nullopt;
    }
}

// Looks the level up by range instead of by index. On type 3, level 12 falls in the row 12 to 13
// and gives band 2, while the readout gives 3 for the same level.
std::optional<int> startUpDistanceBand(int cameraType, int level) {
    // Type 1 is turned away here although it has a readout, since the table holds no band for it.
    if (cameraType != kTypeZoomRev2 && cameraType != kTypePtzRev2 && cameraType != kTypePtzRev3) {
        return std::nullopt;
    }
    for (const StartUpBandRow& row : kStartUpBands) {
        if (level >= row.firstLevel && level <= row.lastLevel) {
            // Types 4 and 5 share one column; the test above has already ruled out every type but
            // these and type 3.
            return cameraType == kTypeZoomRev2 ? row.zoomRev2Band : row.ptzBand;
        }
    }
    // Reached only for a level below 0 or above 32, as the rows cover everything between.
    return std::nullopt;
}

}  // namespace korvane::control
