// Tests of the spins' step semantics.
#include "sheet/spin_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::sheet {
namespace {

// Checks parseInteger() and a spin that keeps a position within 0 to 4 and writes it into its
// edit's text. The tests change `buddy` as typing would, step, and compare the reported direction
// and earlier position with what the spin and the text hold afterwards.
struct Report {
    int direction;
    int before;
    bool operator==(const Report&) const = default;
};

// Blanks, trailing letters, a lone sign and a number too large for a 32-bit int all give no value.
TEST(ParseInteger, TakesOnlyAWholeNumber) {
    EXPECT_EQ(parseInteger("42"), 42);
    EXPECT_EQ(parseInteger("-7"), -7);
    EXPECT_EQ(parseInteger("+3"), 3);
    for (const char* text : {"", " 4", "4 ", "4a", "a", "-", "99999999999"}) {
        EXPECT_FALSE(parseInteger(text)) << '"' << text << '"';
    }
}

class SpinControlTest : public ::testing::Test {
  protected:
    void step(int direction) {
        spin.step(direction, buddy, [&](int d, int before) { reports.push_back({d, before}); });
    }
    SpinControl spin{0, 4};
    std::string buddy;
    std::vector<Report> reports;
};

TEST_F(SpinControlTest, ReportsBeforeMovingAndWritesTheNewPositionIntoTheEdit) {
    spin.setPosition(2, buddy);
    EXPECT_EQ(buddy, "2");
    step(+1);
    // Reported as -1 with 3, the position reached by the step before.
    step(-5);  // any negative direction is one step down
    step(-1);
    EXPECT_EQ(reports, (std::vector<Report>{{+1, 2}, {-1, 3}, {-1, 2}}));
    EXPECT_EQ(spin.position(), 1);
    EXPECT_EQ(buddy, "1");
}

// A usable text wins over the spin's position: 3 in the edit beats 1 and leads to 4. With "9" or
// "two" the step starts from the spin's own 4 and then 3.
TEST_F(SpinControlTest, StartsFromTheEditWhenItHoldsANumberInRange) {
    spin.setPosition(1, buddy);
    buddy = "3";  // the page showed another value
    step(+1);
    EXPECT_EQ(reports.back(), (Report{+1, 3}));
    EXPECT_EQ(buddy, "4");

    buddy = "9";  // out of range: the control keeps its own position
    step(-1);
    EXPECT_EQ(reports.back(), (Report{-1, 4}));
    EXPECT_EQ(buddy, "3");

    buddy = "two";
    step(-1);
    EXPECT_EQ(reports.back(), (Report{-1, 3}));
    EXPECT_EQ(buddy, "2");
}

TEST_F(SpinControlTest, AtTheEndOfTheRangeReportsButLeavesTheEdit) {
    spin.setPosition(4, buddy);
    buddy = "4";
    step(+1);
    EXPECT_EQ(reports, (std::vector<Report>{{+1, 4}}));
    EXPECT_EQ(spin.position(), 4);
    EXPECT_EQ(buddy, "4");
}

TEST_F(SpinControlTest, SetPositionKeepsTheRangeAndADisabledSpinDoesNotStep) {
    spin.setPosition(12, buddy);
    EXPECT_EQ(spin.position(), 4);
    EXPECT_EQ(buddy, "4");
    spin.setPosition(-3, buddy);
    EXPECT_EQ(spin.position(), 0);
    spin.setEnabled(false);
    // A disabled spin neither reports nor touches the text.
    step(+1);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(buddy, "0");
}

}  // namespace
}  // namespace korvane::sheet
