// dvidot-mkfonts run as a program: on documents typeset by tex, with fonts
// made by the real mf and then looked up by the real dvidot; on hand-made
// DVI files with hostile font names; and with stand-in tools on PATH that
// fail, hang or record that they were run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

const std::string MKFONTS = MKFONTS_EXE;
const std::string DVIDOT = DVIDOT_EXE;

using envchanges = std::map<std::string, std::optional<std::string>>;
// kpathsea reads TEXFONTS as its own search path: TeX runs without it.
const envchanges NOTEXFONTS = {{"TEXFONTS", std::nullopt}};

struct outcome {
    int code = -1;
    std::string output; // standard output and standard error together
};

// Runs argv in dir with the environment changed by env (nullopt removes a
// variable), standard input from /dev/null.
outcome run(const std::vector<std::string> &argv, const fs::path &dir, const envchanges &env = {}) {
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (eq)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto &[k, v] : env) {
        if (v)
            vars[k] = *v;
        else
            vars.erase(k);
    }
    std::vector<std::string> envs, args = argv;
    for (const auto &[k, v] : vars)
        envs.push_back(k + "=" + v);
    std::vector<char *> envp, argp;
    for (auto &s : envs)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto &s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    outcome o;
    std::string outname = (dir / ".run-output").string();
    int fd = ::open(outname.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return o;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    int rc = posix_spawnp(&pid, argp[0], &fa, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(fd);
    std::ifstream in(outname, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    o.output = ss.str();
    fs::remove(outname);
    return o;
}

bool have(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    for (std::string d; std::getline(ss, d, ':');)
        if (!d.empty() && access((fs::path(d) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string which(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    for (std::string d; std::getline(ss, d, ':');)
        if (!d.empty() && access((fs::path(d) / program).c_str(), X_OK) == 0)
            return (fs::path(d) / program).string();
    return {};
}

void writefile(const fs::path &p, const std::string &text, bool executable = false) {
    std::ofstream(p, std::ios::binary) << text;
    if (executable)
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read);
}

std::string readfile(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A font definition of a hand-made DVI file: area and name as raw bytes.
struct fontdef {
    std::string area, name;
    uint32_t scaled = 655360, design = 655360; // 10pt at its design size
};

void put(std::string &s, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One empty page and the fonts in the postamble, where dvidot reads them.
std::string dvifile(const std::vector<fontdef> &fonts) {
    const uint32_t num = 25400000, den = 473628672, mag = 1000;
    std::string d;
    put(d, 247, 1);
    put(d, 2, 1);
    put(d, num, 4);
    put(d, den, 4);
    put(d, mag, 4);
    put(d, 0, 1); // no comment
    uint32_t bop = static_cast<uint32_t>(d.size());
    put(d, 139, 1);
    for (int i = 0; i < 10; ++i)
        put(d, 0, 4);
    put(d, 0xFFFFFFFFu, 4);
    put(d, 140, 1); // eop
    uint32_t post = static_cast<uint32_t>(d.size());
    put(d, 248, 1);
    put(d, bop, 4);
    put(d, num, 4);
    put(d, den, 4);
    put(d, mag, 4);
    put(d, 0, 4);
    put(d, 0, 4);
    put(d, 1, 2); // stack depth
    put(d, 1, 2); // pages
    for (size_t k = 0; k < fonts.size(); ++k) {
        put(d, 243, 1);
        put(d, static_cast<uint32_t>(k), 1);
        put(d, 0, 4); // checksum 0: not compared
        put(d, fonts[k].scaled, 4);
        put(d, fonts[k].design, 4);
        put(d, static_cast<uint32_t>(fonts[k].area.size()), 1);
        put(d, static_cast<uint32_t>(fonts[k].name.size()), 1);
        d += fonts[k].area + fonts[k].name;
    }
    put(d, 249, 1);
    put(d, post, 4);
    put(d, 2, 1);
    put(d, 0xDFDFDFDFu, 4); // at least four 223s, up to a multiple of four bytes
    while (d.size() % 4 != 0)
        put(d, 223, 1);
    return d;
}

class Mkfonts : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "mkfonts-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        fonts = dir / "fonts";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static bool texready() {
        return have("tex") && have("mf") && have("gftopk") && have("kpsewhich");
    }
    // Typesets a document in dir, as a user would: tex with TEXFONTS unset.
    void typeset(const std::vector<std::string> &texargs, const std::string &dvi) {
        std::vector<std::string> argv = {"tex", "-interaction=nonstopmode"};
        argv.insert(argv.end(), texargs.begin(), texargs.end());
        outcome t = run(argv, dir, NOTEXFONTS);
        ASSERT_EQ(t.code, 0) << t.output;
        ASSERT_TRUE(fs::exists(dir / dvi));
    }
    outcome mkfonts(std::vector<std::string> args, const envchanges &env = {}) {
        args.insert(args.begin(), MKFONTS);
        // Transcripts of failed fonts are kept in TMPDIR: keep them here.
        envchanges e = env;
        e["TMPDIR"] = dir.string();
        outcome o = run(args, dir, e);
        // In a sanitizer build a fault shows here, whatever the exit code.
        EXPECT_EQ(o.output.find("Sanitizer"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("runtime error"), std::string::npos) << o.output;
        return o;
    }
    // Stand-in programs on PATH in front of the real ones; each records its
    // command line in calls.log before doing what body says.
    envchanges stubs(const std::map<std::string, std::string> &bodies) {
        fs::path bin = dir / "stubbin";
        fs::create_directories(bin);
        for (const auto &[name, body] : bodies)
            writefile(bin / name,
                      "#!/bin/sh\necho \"" + name + " $*\" >> '" + (dir / "calls.log").string() +
                          "'\n" + body + "\n",
                      true);
        const char *path = std::getenv("PATH");
        return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }
    fs::path dir, fonts;
};

// The fonts dvidot opened for a DVI file, and everything it said about them.
struct lookup {
    outcome result;
    std::vector<std::string> opened; // font files opened, in order
};

lookup rundvidot(const fs::path &dir, const std::string &dvi, const std::string &fontdir,
                 const std::vector<std::string> &more = {}) {
    std::vector<std::string> argv = {DVIDOT, "-d24", "-eTEXFONTS=" + fontdir + "/"};
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(dvi);
    lookup l;
    l.result = run(argv, dir, NOTEXFONTS);
    std::stringstream lines(l.result.output);
    const std::string head = "%Open [", tail = "] mode [rb]--[OK]";
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with(head) && line.ends_with(tail))
            l.opened.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    }
    return l;
}

// Every font of the document found at its exact name in the first try: no
// failed open, no neighbour, no blank font.
void expectexact(const lookup &l, const std::vector<std::string> &files) {
    EXPECT_EQ(l.result.code, 0) << l.result.output;
    EXPECT_EQ(l.result.output.find("[FAILED]"), std::string::npos) << l.result.output;
    EXPECT_EQ(l.result.output.find("nearest neighbor"), std::string::npos) << l.result.output;
    EXPECT_EQ(l.result.output.find("zero size"), std::string::npos) << l.result.output;
    for (const std::string &f : files)
        EXPECT_NE(std::find(l.opened.begin(), l.opened.end(), f), l.opened.end())
            << f << " not opened:\n"
            << l.result.output;
}

TEST_F(Mkfonts, StoryFontsAreMadeWhereDvidotLooksAndNotMadeTwice) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    // story.tex has no \bye: without \end tex would wait at its prompt.
    typeset({"\\input story \\end"}, "story.dvi");

    outcome m = mkfonts({"-d", "fonts", "story.dvi"});
    ASSERT_EQ(m.code, 0) << m.output;
    const std::vector<std::string> files = {"fonts/174/cmr10.pk", "fonts/174/cmbx10.pk",
                                            "fonts/174/cmsl10.pk"};
    for (const std::string &f : files) {
        std::string name = fs::path(f).stem().string();
        EXPECT_NE(m.output.find(name + " at 174 dpi: made " + f + "\n"), std::string::npos)
            << m.output;
        std::string head = readfile(dir / f).substr(0, 2);
        EXPECT_EQ(head, std::string("\367\131")) << f << " is not a PK file";
    }
    // Nothing but the final files is left in the font directory.
    for (const auto &e : fs::recursive_directory_iterator(fonts))
        EXPECT_TRUE(e.is_directory() || e.path().extension() == ".pk") << e.path();

    expectexact(rundvidot(dir, "story.dvi", "fonts"), files);

    // A second run finds them all and runs no Metafont.
    outcome again =
        mkfonts({"-d", "fonts", "story.dvi"}, stubs({{"mf", "exit 1"}, {"gftopk", "exit 1"}}));
    EXPECT_EQ(again.code, 0) << again.output;
    EXPECT_NE(again.output.find("cmr10 at 174 dpi: already present in fonts/174/cmr10.pk"),
              std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("3 present, 0 made, 0 failed"), std::string::npos) << again.output;
    EXPECT_FALSE(fs::exists(dir / "calls.log")) << readfile(dir / "calls.log");
}

// The magnification of each font comes from the driver's own rules: a
// \magstep1 font, a -m run, and the GF format when asked for.
struct magcase {
    std::string name;
    std::vector<std::string> mkargs;     // switches of dvidot-mkfonts
    std::vector<std::string> dvidotargs; // the same run for dvidot
    std::vector<std::string> files;      // what must be made
    std::string ext;                     // of the files dvidot opens
};

class MkfontsSample : public Mkfonts, public ::testing::WithParamInterface<magcase> {};

TEST_P(MkfontsSample, FontsAreFoundAtTheirExactSize) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    typeset({SAMPLE_TEX}, "sample.dvi");
    const magcase &c = GetParam();
    std::vector<std::string> args = c.mkargs;
    args.insert(args.end(), {"-d", "fonts", "sample"}); // ".dvi" added, as dvidot does
    outcome m = mkfonts(args);
    ASSERT_EQ(m.code, 0) << m.output;
    for (const std::string &f : c.files) {
        ASSERT_TRUE(fs::exists(dir / f)) << f << "\n" << m.output;
        std::string head = readfile(dir / f).substr(0, 2);
        EXPECT_EQ(head, f.ends_with(".gf") ? std::string("\367\203") : std::string("\367\131"))
            << f;
    }
    std::vector<std::string> opened;
    for (const std::string &f : c.files)
        if (f.ends_with(c.ext))
            opened.push_back(f);
    expectexact(rundvidot(dir, "sample.dvi", "fonts", c.dvidotargs), opened);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MkfontsSample,
    ::testing::Values(
        // cmbx10 scaled \magstep1 at the default 868 is 1042, 208 dpi.
        magcase{"DefaultMagnification",
                {},
                {},
                {"fonts/174/cmr10.pk", "fonts/174/cmti10.pk", "fonts/174/cmtt10.pk",
                 "fonts/174/cmbx10.pk", "fonts/208/cmbx10.pk", "fonts/174/cmsl10.pk"},
                ".pk"},
        // -m1 is 1042: text at 208 dpi, the heading at 1250, 250 dpi; GF
        // kept too, and dvidot told to read GF only.
        magcase{"MagStep1WithGf",
                {"-m", "1", "--formats", "pk,gf"},
                {"-m1", "-eFONTLIST=GF"},
                {"fonts/208/cmr10.gf", "fonts/208/cmtt10.gf", "fonts/250/cmbx10.gf",
                 "fonts/208/cmr10.pk", "fonts/250/cmbx10.pk"},
                ".gf"}),
    [](const ::testing::TestParamInfo<magcase> &i) { return i.param.name; });

TEST_F(Mkfonts, FontAtANeighbourSizeIsStillMadeAtItsOwn) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{"", "cmr10"}}));
    // -m864 puts cmr10 at 173 dpi, the lower neighbour of the default 174.
    outcome low = mkfonts({"-m864", "-d", "fonts", "one.dvi"});
    ASSERT_EQ(low.code, 0) << low.output;
    ASSERT_TRUE(fs::exists(fonts / "173/cmr10.pk")) << low.output;

    outcome m = mkfonts({"-d", "fonts", "one.dvi"});
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: made fonts/174/cmr10.pk (dvidot would use "
                            "fonts/173/cmr10.pk)"),
              std::string::npos)
        << m.output;
    expectexact(rundvidot(dir, "one.dvi", "fonts"), {"fonts/174/cmr10.pk"});
}

TEST_F(Mkfonts, DryRunMakesNothing) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "one.dvi", dvifile({{"", "cmr10"}, {"", "cmbx10", 786432, 655360}}));
    outcome m = mkfonts({"-n", "-d", "fonts", "one.dvi"});
    EXPECT_EQ(m.code, 0) << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: would make fonts/174/cmr10.pk\n"), std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("cmbx10 at 208 dpi: would make fonts/208/cmbx10.pk\n"),
              std::string::npos)
        << m.output;
    EXPECT_FALSE(fs::exists(fonts));
}

TEST_F(Mkfonts, HostileFontNamesAreRefusedAndNothingIsRun) {
    const std::string nul("cmr10\0;x", 8);
    writefile(dir / "bad.dvi", dvifile({
                                   {"", "a;b"},
                                   {"", "x y"},
                                   {"", "../up"},
                                   {"sub/", "cmr10"},
                                   {"", nul},
                                   {"", "\x1b[2Jq"},
                                   {"", "$(touch pwned)"},
                                   {"", std::string(70, 'a')},
                               }));
    // Every tool is a stand-in that only records that it ran.
    envchanges env = stubs({{"mf", "exit 0"}, {"gftopk", "exit 0"}, {"kpsewhich", "exit 0"}});
    outcome m = mkfonts({"-d", "fonts", "bad.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    for (const char *shown : {"[a;b]", "[x y]", "[../up]", "[sub/cmr10]", "[cmr10\\x00...]",
                              "[\\x1b[2Jq]", "[$(touch pwned)]"})
        EXPECT_NE(m.output.find(std::string("dvidot-mkfonts: font name ") + shown + " refused: "),
                  std::string::npos)
            << shown << "\n"
            << m.output;
    EXPECT_NE(m.output.find("refused: it has an area"), std::string::npos) << m.output;
    EXPECT_NE(m.output.find("refused: it contains a NUL byte"), std::string::npos) << m.output;
    EXPECT_NE(m.output.find("refused: it is longer than 64 characters"), std::string::npos);
    EXPECT_EQ(m.output.find('\x1b'), std::string::npos) << "escape reached the terminal";
    EXPECT_NE(m.output.find("0 present, 0 made, 8 failed"), std::string::npos) << m.output;
    EXPECT_FALSE(fs::exists(dir / "calls.log")) << readfile(dir / "calls.log");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(fonts));
}

TEST_F(Mkfonts, FailuresAreReportedAndTheOtherFontsAreMade) {
    if (!texready())
        GTEST_SKIP() << "tex, mf, gftopk or kpsewhich not installed";
    writefile(dir / "mixed.dvi", dvifile({{"", "ptmr8r"}, {"", "cmbroken"}, {"", "cmr10"}}));
    // kpsewhich knows a source for cmbroken, which mf then cannot make; the
    // real tools serve cmr10.
    const std::string kpse = which("kpsewhich"), mf = which("mf");
    envchanges env =
        stubs({{"kpsewhich", "case \"$2\" in cmbroken.mf) echo /src/cmbroken.mf;;\n"
                             "*) exec '" +
                                 kpse + "' \"$@\";; esac"},
               {"mf", "case \"$1\" in *cmbroken*) echo '! I cannot do cmbroken.'; exit 1;; esac\n"
                      "exec '" +
                          mf + "' \"$@\""}});
    outcome m = mkfonts({"-d", "fonts", "mixed.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: ptmr8r at 174 dpi: not a Metafont font: kpsewhich "
                            "finds no ptmr8r.mf"),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("dvidot-mkfonts: cmbroken at 174 dpi: not made: mf exited with "
                            "status 1: ! I cannot do cmbroken."),
              std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: made fonts/174/cmr10.pk"), std::string::npos)
        << m.output;
    EXPECT_NE(m.output.find("0 present, 1 made, 2 failed"), std::string::npos) << m.output;
    // mf's output is kept where the message says.
    size_t at = m.output.find("transcript in ");
    ASSERT_NE(at, std::string::npos) << m.output;
    std::string where = m.output.substr(at + 14, m.output.find('\n', at) - at - 14);
    EXPECT_NE(readfile(where).find("! I cannot do cmbroken."), std::string::npos) << where;
    EXPECT_FALSE(fs::exists(fonts / "174/cmbroken.pk"));
    EXPECT_FALSE(fs::exists(fonts / "174/ptmr8r.pk"));
}

TEST_F(Mkfonts, ToolThatHangsIsStoppedAfterTheTimeout) {
    writefile(dir / "one.dvi", dvifile({{"", "cmr10"}, {"", "cmbx10"}}));
    // Each stand-in also notes whether TEXFONTS reached it.
    const std::string leak = "[ -n \"${TEXFONTS+set}\" ] && echo TEXFONTS leaked >> '" +
                             (dir / "calls.log").string() + "'\n";
    envchanges env = stubs({{"kpsewhich", leak + "echo /src/$2"}, {"mf", leak + "exec sleep 60"}});
    env["TEXFONTS"] = (dir / "fonts/").string();
    outcome m = mkfonts({"--timeout", "1", "-d", "fonts", "one.dvi"}, env);
    EXPECT_EQ(m.code, 1) << m.output;
    EXPECT_NE(m.output.find("cmr10 at 174 dpi: not made: mf did not finish within 1 s"),
              std::string::npos)
        << m.output;
    // The next font is still tried.
    EXPECT_NE(m.output.find("cmbx10 at 174 dpi: not made: mf did not finish within 1 s"),
              std::string::npos)
        << m.output;
    std::string calls = readfile(dir / "calls.log");
    EXPECT_NE(calls.find("mf \\mode=lqlores; mag=174/180; nonstopmode; input cmr10"),
              std::string::npos)
        << calls;
    EXPECT_EQ(calls.find("leaked"), std::string::npos) << calls;
}

TEST_F(Mkfonts, UnreadableInputEndsCleanlyWithAMessage) {
    std::string good = dvifile({{"", "cmr10"}});
    writefile(dir / "text.dvi", "\\input story\n");
    writefile(dir / "cut.dvi", good.substr(0, good.size() / 2));
    // The postamble pointer after post_post, aimed far beyond the file.
    std::string badpost = good;
    size_t id = badpost.find_last_not_of('\xdf');
    badpost[id - 4] = static_cast<char>(0x7f);
    writefile(dir / "badpost.dvi", badpost);
    fs::create_directory(dir / "adir.dvi");
    struct item {
        const char *file, *message;
    } items[] = {
        {"missing.dvi", "dvidot-mkfonts: missing.dvi: cannot open it: No such file"},
        {"text.dvi", "dvidot-mkfonts: text.dvi: not a DVI file"},
        {"cut.dvi", "dvidot-mkfonts: cut.dvi: findpost():  Bad end of DVI file"},
        {"badpost.dvi", "dvidot-mkfonts: badpost.dvi: readpost():  POST missing"},
        {"adir.dvi", "dvidot-mkfonts: adir.dvi: not a regular file"},
    };
    for (const item &it : items) {
        outcome m = mkfonts({"-d", "fonts", it.file});
        EXPECT_EQ(m.code, 1) << it.file << "\n" << m.output;
        EXPECT_NE(m.output.find(it.message), std::string::npos) << it.file << "\n" << m.output;
    }
}

TEST_F(Mkfonts, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "x.dvi"},
        {"-d"},
        {"x.dvi", "-d", ""},
        {"--formats", "pxl", "x.dvi"},
        {"--formats=pk,", "x.dvi"},
        {"-m", "abc", "x.dvi"},
        {"-m1x", "x.dvi"},
        {"--timeout", "0", "x.dvi"},
        {"-"},
    };
    for (const auto &c : cases) {
        outcome m = mkfonts(c);
        EXPECT_EQ(m.code, 2) << ::testing::PrintToString(c) << "\n" << m.output;
        EXPECT_NE(m.output.find("usage: dvidot-mkfonts"), std::string::npos) << m.output;
    }
    outcome h = mkfonts({"--help"});
    EXPECT_EQ(h.code, 0);
    EXPECT_NE(h.output.find("lqlores"), std::string::npos) << h.output;
}

} // namespace
