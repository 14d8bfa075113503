/*
 * Feeds hand-built printer streams to the decoder and checks the bitmaps, the statistics and the
 * exact offset of errors. Accepted streams cover the geometry, the run-length form, the page's
 * right and bottom edges, several pages, and input cut into pieces. Rejected ones cover truncation
 * at each length, a table of malformed streams, the page limit, and the rule that an error stays
 * with its decoder. Offsets follow from a fixed layout: 3 bytes open a page, 5 head a bit image,
 * each column adds 3, and 3 close the page.
 */
#include "preview/p18decode.h"

#include <gtest/gtest.h>

#include <optional>

#include "p18test_streams.h"
#include "preview/p18compare.h"

using namespace p18test;
using namespace std::string_literals;

namespace {

// An empty result means the stream was accepted. Exceptions other than decodeerror are not caught,
// so they fail the test that called this.
std::optional<p18::decodeerror> decodefailure(const std::string &stream) {
    try {
        p18::decode(stream);
    } catch (const p18::decodeerror &e) {
        return e;
    }
    return std::nullopt;
}

// A line with ink at column 0 and 40, run-length encoded: 39 blank columns
// become two spaces and three blank columns of graphics.
std::string rleline() {
    // The first image leaves the head at 1, two spaces move it to 1 + 36 = 37, and three blank
    // columns bring it to 40 for the last ink.
    return bitimage({inkcolumn}) + spaces(2) +
           bitimage({blankcolumn, blankcolumn, blankcolumn, inkcolumn}) + crlf;
}

// Page 1: run-length line at the top; page 2: blank; page 3: one column on the
// second line.
std::string threepages() {
    // The third page's image follows one blank line, so its single dot is at row 24.
    return page(rleline()) + blankpage + page(crlf + bitimage({{0x80, 0, 0}}) + crlf);
}

} // namespace

TEST(P18Geometry, RowNumberingRunsBothWays) {
    // The two numberings are mirror images: a row counted from the top and the same row counted
    // from the bottom add up to 2015.
    EXPECT_EQ(p18::rowfrombottom(0), 2015);
    EXPECT_EQ(p18::rowfrombottom(2015), 0);
    EXPECT_EQ(p18::yfromtop(1992), 23);
    p18::pagebitmap page;
    page.set(3, 2015);
    EXPECT_TRUE(page.getrowfrombottom(3, 0));
    EXPECT_FALSE(page.get(3, 2014));
    EXPECT_THROW(page.get(1472, 0), std::out_of_range);
    EXPECT_THROW(page.get(0, -1), std::out_of_range);
}

TEST(P18Decode, BlankPage) {
    const auto pages = p18::decode(blankpage);
    ASSERT_EQ(pages.size(), 1u);
    const p18::decodedpage &p = pages[0];
    EXPECT_EQ(p.number, 1);
    EXPECT_EQ(p.bitmap.inkcount(), 0u);
    EXPECT_EQ(p.stats.offset, 0u);
    // Opening 3 bytes, CR LF, closing 3 bytes: the shortest page the decoder accepts, as one line
    // is required.
    EXPECT_EQ(p.stats.bytes, 8u);
    EXPECT_EQ(p.stats.bands, 1);
    EXPECT_EQ(p.stats.segments, 0);
    EXPECT_TRUE(p.stats.ink.empty());
}

// Zero pages is a valid result, because finish() accepts a stream that stops where a page could
// begin.
TEST(P18Decode, EmptyStreamHasNoPages) { EXPECT_TRUE(p18::decode(std::string()).empty()); }

TEST(P18Decode, OneColumnFiresPinsTopDown) {
    // Byte 0 holds the top 8 pins, its most significant bit the top one.
    const auto pages = p18::decode(page(bitimage({{0x80, 0x01, 0xA5}}) + crlf));
    ASSERT_EQ(pages.size(), 1u);
    const p18::pagebitmap &bm = pages[0].bitmap;
    // 0x80 is row 0, 0x01 is row 8 + 7 = 15, and 0xA5 (10100101) is rows 16, 18, 21 and 23. The
    // second column drawn stays empty, which shows that the image is one column wide.
    EXPECT_EQ(p18::asciiart(bm, 0, 0, 2, 24), "#.\n"
                                              "..\n..\n..\n..\n..\n..\n..\n"
                                              "..\n..\n..\n..\n..\n..\n..\n"
                                              "#.\n"
                                              "#.\n..\n#.\n..\n..\n#.\n..\n#.\n");
    EXPECT_TRUE(bm.getrowfrombottom(0, 2015));
    EXPECT_TRUE(bm.getrowfrombottom(0, 1992));
    EXPECT_EQ(pages[0].stats.segments, 1);
    // Page opening, image header, one column, CR LF, page closing.
    EXPECT_EQ(pages[0].stats.bytes, 3u + 5u + 3u + 2u + 3u);
    EXPECT_EQ(pages[0].stats.ink, (p18::inkbox{0, 0, 0, 23}));
}

TEST(P18Decode, EachLineFeedMovesDownOneBand) {
    // The top line is band 83 (rows 2015..1992); the next is band 82.
    const auto pages = p18::decode(page(crlf + bitimage({{0, 0x80, 0}}) + crlf));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].stats.bands, 2);
    EXPECT_EQ(pages[0].stats.ink, (p18::inkbox{0, 32, 0, 32}));
    EXPECT_TRUE(pages[0].bitmap.getrowfrombottom(0, 24 * 82 + 23 - 8));
}

TEST(P18Decode, FullWidthLine) {
    // Each column has five dots: 0xF0 inks rows 0..3 and 0x01 row 23, so the ink box spans the
    // whole line.
    const std::vector<column> columns(1472, column{0xF0, 0, 0x01});
    const std::string line = bitimage(columns);
    ASSERT_EQ(line.substr(0, 5), "\x1b*\x27\xc0\x05"); // nL = 192, nH = 5
    const auto pages = p18::decode(page(line + crlf));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bitmap.inkcount(), 1472u * 5);
    EXPECT_EQ(pages[0].stats.ink, (p18::inkbox{0, 0, 1471, 23}));
    EXPECT_TRUE(pages[0].bitmap.get(1471, 23));

    // One column too many is refused once the header is read, and the error points at the image's
    // ESC at offset 3, right after the page opening.
    const std::vector<column> toowide(1473, inkcolumn);
    const auto err = decodefailure(page(bitimage(toowide) + crlf));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->offset(), 3u);
    EXPECT_NE(err->detail().find("runs past column 1471"), std::string::npos) << err->what();
}

TEST(P18Decode, SpacesAdvanceEighteenColumns) {
    struct onecase {
        const char *name;
        std::string line;
        std::vector<int> inkcolumns;
    };
    // The traces: two leading spaces give 36, and four blank columns lead to ink at 40. 81 spaces
    // give 1458, and 14 columns then end exactly at 1471, the last one on the page.
    const std::vector<onecase> cases = {
        {"ink at 0 and 40", rleline(), {0, 40}},
        {"leading spaces",
         spaces(2) + bitimage({blankcolumn, blankcolumn, blankcolumn, blankcolumn, inkcolumn}) +
             crlf,
         {40}},
        {"up to the right edge",
         spaces(81) + bitimage(std::vector<column>(14, inkcolumn)) + crlf,
         {1458, 1459, 1460, 1461, 1462, 1463, 1464, 1465, 1466, 1467, 1468, 1469, 1470, 1471}},
    };
    for (const onecase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = p18::decode(page(c.line));
        ASSERT_EQ(pages.size(), 1u);
        std::string expected(1472, '.');
        for (int x : c.inkcolumns)
            expected[static_cast<std::size_t>(x)] = '#';
        EXPECT_EQ(p18::asciiart(pages[0].bitmap, 0, 23, 1472, 1), expected + "\n");
        // Row 23 alone was compared above. A count of 24 dots per listed column shows that the
        // other rows are inked in the same columns and nowhere else.
        EXPECT_EQ(pages[0].bitmap.inkcount(), 24 * c.inkcolumns.size());
    }
}

TEST(P18Decode, GapInsideOneImage) {
    // 17 blank columns between two inked ones are fewer than a space's 18. Blank columns inside an
    // image are valid; just the last column must have ink.
    std::vector<column> columns(19, blankcolumn);
    columns.front() = columns.back() = inkcolumn;
    const auto pages = p18::decode(page(bitimage(columns) + crlf));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(p18::asciiart(pages[0].bitmap, 0, 0, 20, 1), "#.................#.\n");
}

TEST(P18Decode, RunLengthStats) {
    const auto pages = p18::decode(page(rleline()));
    ASSERT_EQ(pages.size(), 1u);
    // Two spaces and two images, although both images belong to a single line.
    EXPECT_EQ(pages[0].stats.spaces, 2);
    EXPECT_EQ(pages[0].stats.segments, 2);
    EXPECT_EQ(pages[0].stats.bands, 1);
    EXPECT_EQ(pages[0].stats.ink, (p18::inkbox{0, 0, 40, 23}));
}

TEST(P18Decode, BottomBandIsRowZero) {
    // 84 lines reach the bottom row; an 85th line would print off the sheet.
    const std::string lines = blanklines(83) + bitimage({{0, 0, 0x01}}) + crlf;
    // 83 blank lines put the image at row 83 * 24 = 1992, and the lowest pin adds 23, which gives
    // row 2015.
    const auto pages = p18::decode(page(lines));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].stats.bands, 84);
    EXPECT_TRUE(pages[0].bitmap.getrowfrombottom(0, 0));
    EXPECT_EQ(pages[0].bitmap.inkcount(), 1u);

    for (const std::string &line85 : {crlf, bitimage({inkcolumn}) + crlf, spaces(1)}) {
        const auto err = decodefailure(pagestart + lines + line85 + pageend);
        ASSERT_TRUE(err);
        EXPECT_EQ(err->offset(), pagestart.size() + lines.size());
        EXPECT_NE(err->detail().find("below the bottom"), std::string::npos) << err->what();
    }
}

TEST(P18Decode, MultiPageStream) {
    const std::string stream = threepages();
    const auto pages = p18::decode(stream);
    ASSERT_EQ(pages.size(), 3u);
    // Each page must start where the one before ended and the sizes must add up to the stream, so
    // no byte is lost or counted twice.
    std::size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].number, i + 1);
        EXPECT_EQ(pages[i].stats.offset, offset);
        offset += pages[i].stats.bytes;
    }
    EXPECT_EQ(offset, stream.size());

    // Each page starts on a clean sheet.
    p18::pagebitmap first, third;
    // Full columns 0 and 40 over the 24 rows of the first line, as rleline() prints them.
    for (int y = 0; y < 24; ++y)
        first.set(0, y), first.set(40, y);
    third.set(0, 24);
    EXPECT_EQ(p18::describedifference(first, pages[0].bitmap), "");
    EXPECT_EQ(pages[1].bitmap.inkcount(), 0u);
    EXPECT_EQ(p18::describedifference(third, pages[2].bitmap), "");
}

TEST(P18Decode, PiecemealFeedingGivesTheSamePages) {
    const std::string stream = threepages();
    const auto whole = p18::decode(stream);
    // Size 1 splits each command, 2 and 5 cut at shifting places in headers and columns, and 4096
    // exceeds the stream, so it arrives in one piece.
    for (std::size_t chunk : {1u, 2u, 5u, 4096u}) {
        SCOPED_TRACE(chunk);
        std::vector<p18::decodedpage> pages;
        p18::decoder decoder([&](const p18::decodedpage &p) { pages.push_back(p); });
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(stream.data());
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            decoder.feed({bytes + at, std::min(chunk, stream.size() - at)});
        decoder.finish();
        ASSERT_EQ(pages.size(), whole.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Comparing whole bitmaps also shows that a column cut between two feed() calls ends
            // up in the right rows.
            EXPECT_EQ(pages[i].bitmap, whole[i].bitmap);
            EXPECT_EQ(pages[i].stats.bytes, whole[i].stats.bytes);
        }
    }
}

TEST(P18Decode, EveryTruncationIsReportedWhereTheStreamStops) {
    const std::string stream = page(rleline()) + blankpage;
    const std::size_t firstpage = stream.size() - blankpage.size();
    // Starts at 1 because an empty stream is valid, and stops short of the full length, which is
    // valid too.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string prefix = stream.substr(0, cut);
        // This cut falls exactly between the pages, so the prefix is a complete stream of one
        // page.
        if (cut == firstpage) {
            EXPECT_EQ(p18::decode(prefix).size(), 1u);
            continue;
        }
        const auto err = decodefailure(prefix);
        ASSERT_TRUE(err);
        // end() reports the offset after the last byte read, which is the length of the prefix.
        EXPECT_EQ(err->offset(), cut);
        // rfind() with position 0 looks at the start of the string only, so this is a prefix test.
        EXPECT_EQ(std::string(err->what()).rfind("offset " + std::to_string(cut) + ": ", 0), 0u)
            << err->what();
    }
}

TEST(P18Decode, StreamsTheDriverNeverWritesAreRejected) {
    const std::string P = pagestart; // offsets 0..2; the first line starts at 3
    struct onecase {
        const char *name;
        std::string stream;
        // Where the error must point: the refused byte, or the start of the command, column or
        // stream end concerned.
        std::size_t offset;
        const char *detail;
    };
    // Offsets count from the 3 opening bytes. With a one-column image at 3..10, whatever follows
    // it starts at 11: a blank second column, a second image's ESC, or a space whose CR is then at
    // 12. Adding CR LF twice puts the closing ESC at 15. Literals with embedded zero bytes carry
    // the s suffix, since a plain C string would end at the first zero.
    const std::vector<onecase> cases = {
        {"plain text", "A4 paper", 0, "unexpected byte 0x41"},
        {"other printer's reset", "\033E", 1, "unexpected byte 0x45"},
        {"line spacing 30", "\0333\036" + crlf + pageend, 2, "line spacing 30/180"},
        {"foreign byte in a line", P + "A" + crlf + pageend, 3, "unexpected byte 0x41"},
        {"other ESC command", P + "\x1b@" + crlf + pageend, 4, "unexpected byte 0x40"},
        {"8-pin graphics mode", P + "\x1b*\x21\x01\x00\xff\xff\xff"s + crlf + pageend, 5,
         "bit-image mode 33"},
        {"empty bit image", P + bitimage({}) + crlf + pageend, 3, "0 columns"},
        {"trailing blank column", page(bitimage({inkcolumn, blankcolumn}) + crlf), 11,
         "ends in a blank column"},
        {"images without a space between",
         page(bitimage({inkcolumn}) + bitimage({inkcolumn}) + crlf), 11, "no space"},
        {"spaces at the end of a line", page(bitimage({inkcolumn}) + spaces(1) + crlf), 12,
         "ends in spaces"},
        {"CR without LF", P + "\r" + pageend, 4, "expected LF"},
        {"LF without CR", P + "\n" + pageend, 3, "unexpected byte 0x0A"},
        {"ESC 2 inside a line", P + bitimage({inkcolumn}) + pageend, 11, "inside a line"},
        {"page without lines", P + pageend, 3, "before its first line"},
        {"blank line at the bottom", page(bitimage({inkcolumn}) + crlf + crlf), 15,
         "blank line at the bottom"},
        {"line after the form feed", blankpage + crlf, 8, "unexpected byte 0x0D"},
        {"space off the right edge", page(spaces(82) + bitimage({inkcolumn}) + crlf), 3 + 81,
         "past column 1471"},
        {"image off the right edge", page(spaces(81) + bitimage(std::vector(15, inkcolumn)) + crlf),
         3 + 81, "runs past column 1471"},
        {"column count 65535", P + "\x1b*\x27\xff\xff", 3, "65535 columns"},
        {"truncated bit image", P + "\x1b*\x27\x02\x00\xff\xff\xff\xff"s, 12,
         "2 data bytes missing"},
        {"no form feed", P + crlf + "\0332", 7, "no form feed"},
    };
    for (const onecase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto err = decodefailure(c.stream);
        ASSERT_TRUE(err);
        // The offset must match exactly, while the detail is searched for a fragment, so the rest
        // of the wording may change.
        EXPECT_EQ(err->offset(), c.offset) << err->what();
        EXPECT_NE(err->detail().find(c.detail), std::string::npos) << err->what();
    }
}

TEST(P18Decode, ErrorsAreStdExceptionsAndStick) {
    // The sink does nothing, as the stream fails before its first page is complete.
    p18::decoder decoder([](const p18::decodedpage &) {});
    const std::string bad = pagestart + "A";
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(bad.data());
    try {
        decoder.feed({bytes, bad.size()});
        FAIL() << "no error";
    } catch (const std::exception &e) {
        // Caught as std::exception on purpose: what() must carry offset and detail for callers
        // that don't know decodeerror.
        EXPECT_EQ(std::string(e.what()).rfind("offset 3: unexpected byte 0x41", 0), 0u) << e.what();
    }
    // A spent decoder does not go on as if nothing happened.
    try {
        // The stored error is thrown again, still with offset 3. Without it, finish() would throw
        // a different type here.
        decoder.finish();
        FAIL() << "no error";
    } catch (const p18::decodeerror &e) {
        EXPECT_EQ(e.offset(), 3u);
    }
}

// The bound is the driver's page table's; a small one shows the refusal.
TEST(P18Decode, NoMoreThanTheBoundsPages) {
    static_assert(p18::maxpages == 1 << 20);
    std::string stream;
    // 1000 pages against a limit of 999, so exactly one page is too many.
    for (int i = 0; i < 1000; ++i)
        stream += blankpage;
    int delivered = 0;
    p18::decoder decoder([&](const p18::decodedpage &) { ++delivered; }, 999);
    try {
        decoder.feed({reinterpret_cast<const std::uint8_t *>(stream.data()), stream.size()});
        FAIL() << "no error";
    } catch (const p18::decodeerror &e) {
        // The refusal comes at the opening ESC of page 1000, after 999 blank pages of 8 bytes:
        // 7992.
        EXPECT_EQ(e.offset(), 999 * blankpage.size());
        EXPECT_NE(e.detail().find("more than 999 pages"), std::string::npos) << e.what();
    }
    // Pages are handed over as they complete, so the 999 before the error have already reached the
    // sink.
    EXPECT_EQ(delivered, 999);
}
