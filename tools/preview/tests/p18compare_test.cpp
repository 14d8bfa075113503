/*
 * Checks the text drawing and the page comparison against small hand-made pages. The cases cover
 * painting and reading back, clipping and the two exceptions, the exact wording of a report, and
 * its size limits when the difference is far larger than the window.
 */
#include "preview/p18compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(P18Compare, StampAndAsciiArtRoundTrip) {
    p18::pagebitmap page;
    // clang-format off
    p18::stamp(page, 10, 20,
               {"..##..",
                ".#..#.",
                "######"});
    // clang-format on
    EXPECT_EQ(p18::asciiart(page, 10, 20, 6, 3), "..##..\n"
                                                 ".#..#.\n"
                                                 "######\n");
    // The art has 2 + 2 + 6 = 10 marks, and its six columns from x = 10 end at 15.
    EXPECT_EQ(page.inkcount(), 10u);
    EXPECT_EQ(page.inkbounds(), (p18::inkbox{10, 20, 15, 22}));
    // The art is clipped to the page.
    EXPECT_EQ(p18::asciiart(page, 1470, -1, 4, 2), "..\n");
    EXPECT_THROW(p18::stamp(page, 0, 0, {"#o"}), std::invalid_argument);
    // The '#' sits at index 1, so it falls on column 1472, one past the edge; the '.' before it
    // touches nothing.
    EXPECT_THROW(p18::stamp(page, 1471, 0, {".#"}), std::out_of_range);
}

TEST(P18Compare, DifferenceShowsWhereAndHow) {
    p18::pagebitmap expected, actual;
    // Expected has dots 100 and 101, actual 101 and 102. Dot 101 is shared, so two dots differ
    // while the box spans three columns.
    p18::stamp(expected, 100, 2000, {"##"});
    p18::stamp(actual, 101, 2000, {"##"});
    EXPECT_EQ(p18::describedifference(expected, expected), "");

    const p18::pagediff diff = p18::comparepages(expected, actual);
    EXPECT_EQ(diff.count, 2u);
    EXPECT_EQ(diff.box, (p18::inkbox{100, 2000, 102, 2000}));

    const std::string report = p18::describedifference(expected, actual);
    EXPECT_EQ(report.substr(0, report.find('\n')),
              "2 dot(s) differ in x 100..102, y 2000..2000 (rows 15..15 from the bottom)");
    // Two columns of context on each side make the window 98..104.
    EXPECT_NE(report.find("..##... | ...##.. | ..-#+..\n"), std::string::npos) << report;
}

TEST(P18Compare, ReportStaysWithinItsLimits) {
    p18::pagebitmap expected, actual;
    // A solid block of 100 rows against an empty page; the limits of 10 and 4 leave columns 0..9
    // of rows 0..3.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 1472; ++x)
            actual.set(x, y);
    const std::string report = p18::describedifference(expected, actual, 10, 4);
    std::vector<std::string> lines;
    // Relies on the report ending each line with a newline; without one, `end` would be npos and
    // `at` would wrap to 0.
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        lines.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u + 4u) << report; // two header lines, four rows
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], ".......... | ########## | ++++++++++");
}
