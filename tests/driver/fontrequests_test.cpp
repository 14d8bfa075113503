// What the driver will open for each font of a DVI file, asked without
// printing: the seam dvidot-mkfonts reads, and the reason carried by
// fatal_exit when the file cannot be read.
#include <gtest/gtest.h>

#include "driver/diag.h"
#include "driver/fontrequests.h"
#include "driver/settings.h"
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "support/fonttest.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"
#include "testlib/pkwriter.h"

namespace {

testlib::bytevector pkfile() {
    testlib::pkwriter w;
    w.character(testlib::pkchar('A', {"##", "##"}, 0, 1, fonttest::tfm_px(3), 3));
    return w.finish();
}

// One empty page and the fonts in the postamble.
testlib::bytevector dvifile(const std::vector<testlib::dvifont> &fonts) {
    testlib::dviwriter d;
    d.bop(1);
    d.eop();
    testlib::dvipost post;
    post.fonts = fonts;
    d.post(post);
    return d.finish();
}

class FontRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        setdefaults();
        settings.texfonts = "fonts/";
        settings.silent = true;
        settings.logging = false;
        settings.fontlist = "PK-GF";
        resetfonts();
        // Ranks of another run: the reading takes its own from the
        // settings it is given, and gives these back.
        fontst.pkrank = -1;
        fontst.gfrank = -1;
        fontst.pxlrank = 0;
    }
    // The driver as the reading must leave it.
    void expectasfound() {
        EXPECT_FALSE((dvi.dvistream.handle() >= 0));
        EXPECT_EQ(fontst.fonthead, nullptr);
        EXPECT_EQ(fontst.nfontopen, 0);
        EXPECT_EQ(fontst.pkrank, -1);
        EXPECT_EQ(fontst.pxlrank, 0);
        EXPECT_EQ(settings.subarg, "");
        EXPECT_EQ(fatalflag, 0);
    }
    support::workdir dir;
    harness::consolecapture console; // neighbours are reported there
};

TEST_F(FontRequests, EachDefinitionWithItsCandidatesAndTheFileOpened) {
    support::writefile("fonts/174/here.pk", pkfile());
    support::writefile("fonts/174/near.pk", pkfile()); // wanted at 208: a neighbour
    support::writefile("doc.dvi", dvifile({{.k = 0, .name = "here"},
                                           {.k = 1, .scaled = 12u << 16, .name = "near"},
                                           {.k = 2, .name = "gone"},
                                           {.k = 3, .area = "sub/", .name = "here"}}));
    settings.postfonts = false; // as -p leaves it: the postamble is read all the same
    // Named as on dvidot's command line: ".dvi" is added.
    FILE *const report = ::console; // the capture's
    const font_requests got = fontrequests("doc", settings, report);
    const std::vector<font_request> &r = got.fonts;
    EXPECT_EQ(got.subfile, "doc.sub"); // the DVI file's own, as a run takes it
    EXPECT_FALSE(settings.postfonts);
    EXPECT_EQ(::console, report);
    ASSERT_EQ(r.size(), 4u);
    struct expect {
        std::string name;
        int arealen, mag, res;
        std::vector<std::string> candidates;
        std::string opened;
    } want[] = {
        {"here", 0, 868, 174, {"fonts/174/here.pk", "fonts/174/here.gf"}, "fonts/174/here.pk"},
        {"near", 0, 1042, 208, {"fonts/208/near.pk", "fonts/208/near.gf"}, "fonts/174/near.pk"},
        {"gone", 0, 868, 174, {"fonts/174/gone.pk", "fonts/174/gone.gf"}, ""},
        // A font with an area is looked for without TEXFONTS.
        {"sub/here", 4, 868, 174, {"174/sub/here.pk", "174/sub/here.gf"}, ""},
    };
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].name, want[i].name) << i;
        EXPECT_EQ(r[i].arealen, want[i].arealen) << i;
        EXPECT_EQ(r[i].mag, want[i].mag) << i;
        EXPECT_EQ(r[i].res, want[i].res) << i;
        EXPECT_EQ(r[i].candidates, want[i].candidates) << i;
        EXPECT_EQ(r[i].opened, want[i].opened) << i;
    }
    EXPECT_NE(console.text().find("using nearest neighbor [fonts/174/near.pk"), std::string::npos)
        << console.text();
    // Nothing is left open or allocated, nothing of the driver changed.
    expectasfound();
    // Asked with -f, and with its reports sent nowhere.
    settings.subarg = "other.sub";
    EXPECT_EQ(fontrequests("doc", settings, nullptr).subfile, "other.sub");
    EXPECT_EQ(::console, report);
}

TEST_F(FontRequests, AFileTheDriverCannotReadThrowsItsReason) {
    testlib::bytevector good = dvifile({{.name = "here"}});
    support::writefile("cut.dvi",
                       testlib::bytevector(good.begin(), good.begin() + good.size() / 2));
    support::writetext("text.dvi", "This is not a DVI file, though it ends like one.");
    testlib::bytevector notpre = good;
    notpre[0] = 0; // a postamble that reads, after no preamble
    support::writefile("notpre.dvi", notpre);
    // A font file that the driver refuses once its definition is read.
    support::writefile("damaged.dvi", dvifile({{.k = 0, .name = "ok"}, {.k = 1, .name = "bad"}}));
    support::writefile("fonts/174/ok.pk", pkfile());
    support::writetext("fonts/174/bad.pk", "junk");
    const std::pair<const char *, const char *> cases[] = {
        {"cut.dvi", "findpost():  Bad end of DVI file"},
        {"missing.dvi", "fontrequests(): can't open [missing.dvi]"},
        {"text.dvi", "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
        {"notpre.dvi", "dviinit(): PRE doesn't occur first--are you sure this is a DVI file?"},
        {"damaged.dvi", "reldfont():  Font file [fonts/174/bad.pk] is not a valid GF, PK, or PXL "
                        "file"},
    };
    for (const auto &[file, message] : cases) {
        settings.postfonts = false;
        try {
            fontrequests(file, settings, nullptr);
            ADD_FAILURE() << file << " read";
        } catch (const fatal_exit &e) {
            EXPECT_EQ(e.message, message) << file;
        }
        // Nothing is left open or allocated, and the settings are given back.
        SCOPED_TRACE(file);
        expectasfound();
        EXPECT_FALSE(settings.postfonts) << file;
    }
}

} // namespace
