// The subject-distance tables.
#include "control/subject_distance.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "control/camera_type.h"

namespace korvane::control {
namespace {

// --- Readout
// ---------------------------------------------------------------------------------------

struct ReadingCase {
    int type;
    int level;
    const char* text;
    // Empty for types 1 and 4, whose columns have texts but no bands.
    std::optional<int> band;
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << "type " << c.type << " level " << c.level;
}

class Readout : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(Readout, GivesTheTextAndBandOfTheTypesColumn) {
    const ReadingCase c = GetParam();
    const auto reading = subjectDistanceReading(c.type, c.level);
    // Ends the test here if there is no reading, because the next lines dereference it.
    ASSERT_TRUE(reading.has_value());
    // Compared character by character, so the leading, trailing and double blanks in the table
    // count as part of the text.
    EXPECT_EQ(std::string(reading->text), c.text);
    EXPECT_EQ(reading->band, c.band);
}

// Each column's ends and the rows whose blanks or bands stand out.
INSTANTIATE_TEST_SUITE_P(
    Table, Readout,
    ::testing::Values(
        ReadingCase{1, 1, "10 in ", std::nullopt}, ReadingCase{1, 7, "1.4 Feet", std::nullopt},
        ReadingCase{1, 8, " 1.5 Feet", std::nullopt}, ReadingCase{1, 11, "1.85 Feet", std::nullopt},
        ReadingCase{1, 32, " 12 Feet", std::nullopt}, ReadingCase{3, 1, "Under 1.2 Feet ", 1},
        ReadingCase{3, 7, " 1.2 Feet", 1}, ReadingCase{3, 10, " 2.2 Feet", 2},
        ReadingCase{3, 11, " 2.3 Feet", 1}, ReadingCase{3, 12, " 2.5 Feet ", 3},
        ReadingCase{3, 24, " 10.5 Feet ", 6}, ReadingCase{3, 32, " 17 Feet", 8},
        ReadingCase{4, 1, "Under 1.2 Feet ", std::nullopt},
        ReadingCase{4, 17, " 2.75 Feet ", std::nullopt},
        ReadingCase{4, 30, " 8 Feet", std::nullopt}, ReadingCase{4, 31, " 9 Feet ", std::nullopt},
        ReadingCase{4, 32, " 10 Feet ", std::nullopt}, ReadingCase{5, 5, " 6.5  Inches ", 1},
        ReadingCase{5, 7, " 1 Foot", 1}, ReadingCase{5, 17, " 4 Feet", 4},
        ReadingCase{5, 30, " 14 - 15 Feet", 8}, ReadingCase{5, 32, " 18 -20 Feet ", 8}));

TEST(Readout, PtzRev3ShowsSixDifferentNearDistancesAllInBand1) {
    const std::array<const char*, 6> texts = {"Under 3 Inches ", " 4 Inches ",    " 5 Inches ",
                                              " 6 Inches ",      " 6.5  Inches ", " 8 inches "};
    // Level 1 pairs with index 0, hence the level - 1 below; six different texts all have to give
    // band 1.
    for (int level = 1; level <= 6; ++level) {
        const auto reading = subjectDistanceReading(kTypePtzRev3, level);
        ASSERT_TRUE(reading.has_value()) << "level " << level;
        EXPECT_EQ(std::string(reading->text), texts[static_cast<std::size_t>(level - 1)]);
        EXPECT_EQ(reading->band, 1) << "level " << level;
    }
}

TEST(Readout, BandsRiseWithTheLevelExceptZoomRev2AtLevel11) {
    for (const int type : {kTypeZoomRev2, kTypePtzRev3}) {
        int previous = 1;
        for (int level = 1; level <= 32; ++level) {
            // A missing band turns into 0, which is below any value previous can have, and so
            // fails the comparison.
            const auto band = subjectDistanceReading(type, level)->band.value_or(0);
            // The one dip: level 10 has band 2, level 11 band 1 and level 12 band 3. The continue
            // leaves previous at 2, so level 12 is measured against level 10.
            if (type == kTypeZoomRev2 && level == 11) {
                EXPECT_EQ(band, 1);
                continue;
            }
            EXPECT_GE(band, previous) << "type " << type << " level " << level;
            EXPECT_LE(band, 8);
            previous = band;
        }
        // Without this a column that stopped rising early would pass, since the loop only forbids
        // going down.
        EXPECT_EQ(previous, 8);
    }
}

TEST(Readout, EveryLevelOfAColumnHasItsText) {
    for (const int type : {kTypePtzRev1, kTypeZoomRev2, kTypePtzRev2, kTypePtzRev3}) {
        // Starts empty for each type, so the number of different texts is counted per column.
        std::set<std::string> seen;
        for (int level = 1; level <= 32; ++level) {
            const auto reading = subjectDistanceReading(type, level);
            ASSERT_TRUE(reading.has_value()) << "type " << type << " level " << level;
            EXPECT_FALSE(reading->text.empty());
            seen.insert(std::string(reading->text));
        }
        // Only the nearest levels share a text; type 3 and 4 repeat "Under 1.2 Feet " 6 times,
        // type 1 "10 in " 6 times.
        EXPECT_EQ(seen.size(), type == kTypePtzRev3 ? 32u : 27u) << "type " << type;
    }
}

TEST(Readout, NothingForOtherTypesOrLevels) {
    // Includes 2, which lies between valid types, as well as the values just outside the range.
    for (const int type : {-1, 0, 2, 6}) {
        EXPECT_FALSE(subjectDistanceReading(type, 17).has_value()) << "type " << type;
    }
    // Level 0 has no reading, although the start-up band below does accept it.
    for (const int level : {-1, 0, 33, 1000}) {
        EXPECT_FALSE(subjectDistanceReading(kTypePtzRev3, level).has_value()) << "level " << level;
    }
}

// --- Start-up band
// ---------------------------------------------------------------------------------

TEST(StartUpBand, FollowsTheLevelPerType) {
    // Levels 0 to 32.
    constexpr std::array<int, 33> zoomRev2 = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3,
                                              3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8};
    // The index is the level itself, so 33 entries cover 0 to 32. Types 4 and 5 share this column;
    // type 3 reaches band 2 only at level 12, where these two do so at level 8.
    constexpr std::array<int, 33> ptz = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4,
                                         4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8};
    for (int level = 0; level <= 32; ++level) {
        const auto i = static_cast<std::size_t>(level);
        // An empty result never equals a number, so a missing band fails here without a separate
        // check.
        EXPECT_EQ(startUpDistanceBand(kTypeZoomRev2, level), zoomRev2[i]) << "level " << level;
        EXPECT_EQ(startUpDistanceBand(kTypePtzRev2, level), ptz[i]) << "level " << level;
        EXPECT_EQ(startUpDistanceBand(kTypePtzRev3, level), ptz[i]) << "level " << level;
    }
}

TEST(StartUpBand, NothingForOtherTypesOrLevels) {
    // Type 1 is in this list although it has a readout column: it gets a text but no start-up
    // band.
    for (const int type : {-1, 0, 1, 2, 6}) {
        EXPECT_FALSE(startUpDistanceBand(type, 17).has_value()) << "type " << type;
    }
    for (const int level : {-1, 33, 1000}) {
        EXPECT_FALSE(startUpDistanceBand(kTypePtzRev2, level).has_value()) << "level " << level;
    }
}

// --- Camera types --------------------------------------------------------------------------------

TEST(CameraTypeName, NamesTheCropPageShows) {
    // Only 1, 3, 4 and 5 have names of their own; the gap at 2 and the values outside the range
    // all give "Other".
    const struct {
        int type;
        const char* name;
    } cases[] = {{0, "Other"},     {1, "PTZ Rev1"},  {2, "Other"}, {3, "Zoom Rev 2"},
                 {4, "PTZ Rev 2"}, {5, "PTZ Rev 3"}, {6, "Other"}, {-1, "Other"}};
    for (const auto& c : cases) {
        EXPECT_EQ(cameraTypeName(c.type), c.name) << "type " << c.type;
    }
}

}  // namespace
}  // namespace korvane::control
