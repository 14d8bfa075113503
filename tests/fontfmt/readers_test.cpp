// What the three readers share: the checksum test, and damaged files that
// must end the run cleanly. A font cut at every length, or with bytes
// changed, gives exit code 0 or 1 with a reader's message, never a hang;
// under the sanitizer build these runs are also a memory check.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/fonttest.h"
#include "testlib/gfwriter.h"
#include "testlib/pkwriter.h"
#include "testlib/pxlwriter.h"

using namespace fonttest;
using testlib::bytevector;

namespace {

const std::vector<std::string> GLYPH_A = {".###.", "#...#", "#####", "#...#", "#...#"};
// 34 columns: two words a row.
const std::vector<std::string> WIDE = {"#" + std::string(32, '.') + "#", std::string(34, '#'),
                                       std::string(34, '#'), "..#..#..#..#..#..#..#..#..#..#..#."};

// One row of the table the tests loop over. The font function takes the checksum, so one test can
// rebuild the same font with different values.
struct format {
    const char *ext;
    const char *dir;
    std::function<bytevector(uint32_t checksum)> font;
};

// Mixes packet forms: A keeps the writer's default, B is extended short and C is long. The
// special, yyy and noop commands between them must be skipped to reach the next packet.
bytevector pkfont(uint32_t checksum) {
    testlib::pkpre pre;
    pre.checksum = checksum;
    testlib::pkwriter pk(pre);
    pk.special("head");
    pk.character(testlib::pkchar('A', GLYPH_A, 0, 4, tfm_px(7), 7));
    auto b = testlib::pkchar('B', WIDE, 1, 3, tfm_px(36), 36);
    b.form = testlib::pkform::extendedshort;
    pk.character(b);
    pk.yyy(7);
    auto c = testlib::pkchar('C', GLYPH_A, -1, 2, tfm_px(7), 7);
    c.form = testlib::pkform::longform;
    // In the PK format dyn_f 14 means a plain bitmap instead of run counts, so the damaged files
    // reach that decoder too.
    c.dyn_f = 14;
    pk.character(c);
    pk.noop();
    return pk.finish();
}

bytevector gffont(uint32_t checksum) {
    testlib::gfwriter gf;
    gf.character(testlib::gfchar('A', GLYPH_A, 0, 4, tfm_px(7), 7));
    gf.special("between");
    auto b = testlib::gfchar('B', WIDE, 1, 3, tfm_px(36), 36);
    b.boc = testlib::gfboc::boc;
    b.noopbetween = true;
    gf.character(b);
    auto c = testlib::gfchar(256 + 'A', WIDE, 0, 0, tfm_px(36), 36); // chained to A
    // GF locators go by the code modulo 256. This code is 321, which leaves 65 like 'A', so it
    // gets no locator of its own.
    c.locator = testlib::gfloc::none;
    gf.character(c);
    auto d = testlib::gfchar('C', GLYPH_A, -1, 2, 0, 0);
    // GF escapements are in pixels times 65536, here 7 across and 1 up. The short locator form has
    // no room for a dy other than zero.
    d.dx = 7 << 16;
    d.dy = 1 << 16;
    d.tfm = tfm_px(7);
    gf.character(d);
    testlib::gfpost post;
    post.checksum = checksum;
    gf.post(post);
    return gf.finish();
}

// Has no 'C', unlike the other two fonts, so the document of expect_clean_end() sets two
// characters missing from this font.
bytevector pxlfont(uint32_t checksum) {
    testlib::pxlwriter pxl;
    pxl.character(testlib::pxlglyph('A', GLYPH_A, 0, 4, tfm_px(7)));
    pxl.character(testlib::pxlglyph('B', WIDE, 1, 3, tfm_px(36)));
    testlib::pxltrailer t;
    t.checksum = checksum;
    return pxl.finish(t);
}

// PXL files lie under the magnification itself, 868, the others under the resolution derived from
// it: 868 / 5 rounds to 174.
const format FORMATS[] = {
    {"pk", "174", pkfont},
    {"gf", "174", gffont},
    {"pxl", "868", pxlfont},
};

std::string fontpath(const format &f) { return std::string("fonts/") + f.dir + "/tst." + f.ext; }

TEST(FontReaders, ChecksumWarningUnlessEitherIsZeroOrTheyAgree) {
    // Both sums appear in decimal, hex and octal, zero-filled to 10, 8 and 11 digits, enough for
    // 32 bits: 123 is 7b and 173.
    const std::string sums =
        "has checksum = 10#3735928559 [16#deadbeef] [8#33653337357] different from DVI "
        "checksum = 10#0000000123 [16#0000007b] [8#00000000173].  TeX preloaded .fmt "
        "file is probably out-of-date with respect to new fonts.";
    struct {
        uint32_t file, dvi;
        bool warns;
    } cases[] = {
        {0xDEADBEEFu, 123, true}, {0, 123, false}, {0xDEADBEEFu, 0, false}, {123, 123, false}};
    for (auto &f : FORMATS) {
        for (auto &c : cases) {
            support::workdir dir;
            support::writefile(fontpath(f), f.font(c.file));
            auto p = print(doc("tst", {'A'}, c.dvi));
            ASSERT_EQ(p.r.code, 0) << f.ext << "\n" << p.r.console;
            const std::string who =
                std::string("read") + f.ext + "():  font [" + fontpath(f) + "] ";
            // The whole console text is compared, so a case without a warning must print nothing
            // at all.
            EXPECT_EQ(p.r.console, c.warns ? warning(who + sums) : "")
                << f.ext << " " << c.file << " " << c.dvi;
            // Reading goes on either way.
            EXPECT_EQ(glyph(p.page(), 0, 4, 5, 5), art(GLYPH_A)) << f.ext;
        }
    }
}

// Runs the driver over a document that sets every character of the font
// and checks that the run ended cleanly.
void expect_clean_end(const format &f, const bytevector &font, const std::string &what) {
    support::writefile(fontpath(f), font);
    // 'D' is in none of the three fonts, and 'A' comes twice.
    auto p = print(doc("tst", {'A', 'B', 'C', 'A', 'D'}));
    // A failed ASSERT here leaves this helper, not the calling test, so the loops there go on with
    // the next file.
    ASSERT_TRUE(p.r.code == 0 || p.r.code == 1) << what;
    // Exit code 1 needs one of these messages, whichever the format: the check does not tie a
    // message to the reader it came from.
    if (p.r.code == 1) {
        const std::string path = fontpath(f);
        EXPECT_TRUE(hasfatal(p.r, "reldfont():  Font file [" + path +
                                      "] is not a valid GF, PK, or PXL file") ||
                    hasfatal(p.r, "skpkspec():  Bad PK font file [" + path + "]") ||
                    hasfatal(p.r, "skgfspec():  Bad GF font file [" + path + "]"))
            << what << "\n"
            << p.r.console;
    }
    EXPECT_FALSE(std::filesystem::exists("XXXXXXXX.TMA")) << what;
}

TEST(FontReaders, EveryCutLengthEndsCleanly) {
    for (auto &f : FORMATS) {
        support::workdir dir;
        const bytevector font = f.font(0);
        expect_clean_end(f, font, std::string(f.ext) + " whole");
        // Starts at 0, the empty file, and stops one byte short of the whole font.
        for (size_t n = 0; n < font.size(); ++n)
            expect_clean_end(f, testlib::truncated(font, n),
                             std::string(f.ext) + " cut at " + std::to_string(n));
    }
}

TEST(FontReaders, ChangedBytesEndCleanly) {
    // The seed is fixed and mt19937 is fully specified, so a trial number in a failure names the
    // same bytes on each run. The formats share the generator: a new format or trial count shifts
    // the later draws.
    std::mt19937 rng(1124);
    for (auto &f : FORMATS) {
        support::workdir dir;
        const bytevector font = f.font(0);
        for (int trial = 0; trial < 300; ++trial) {
            bytevector bad = font;
            // One to three changes. Two may hit the same byte, or a byte may get its old value, so
            // a trial can leave the font less damaged than the count says.
            int changes = 1 + static_cast<int>(rng() % 3);
            for (int i = 0; i < changes; ++i)
                bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
            expect_clean_end(f, bad, std::string(f.ext) + " trial " + std::to_string(trial));
        }
    }
}

} // namespace
