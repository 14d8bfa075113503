/*
 * Gives the tests their inputs, their program runs and the checks on what dvidot printed. Files
 * are written below the fixture's dir, the programs run with dir as current directory, and their
 * output comes back as text. rundvidot picks the opened files out of that text, and expectexact
 * judges the same text together with that list. SetUp must have set dir before the other fixture
 * methods that use it.
 */
#include "mkfonts_test.h"

#include "support/files.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace mkfonts_test {

void writefile(const fs::path &p, const std::string &text, bool executable) {
    support::writetext(p, text);
    // Replaces the whole mode instead of adding to it: the file ends up as 0740.
    if (executable)
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read);
}

std::string readfile(const fs::path &p) { return support::readtext(p); }

// Builds a DVI file of one empty page whose fonts are handed over in the postamble alone. A font's
// number is its place in the list, whatever k the caller set: the second font gets 1.
std::string dvifile(const std::vector<testlib::dvifont> &fonts) {
    testlib::dviwriter d;
    d.bop(1);
    d.eop();
    testlib::dvipost post;
    std::vector<testlib::dvifont> numbered = fonts;
    for (size_t k = 0; k < numbered.size(); ++k)
        numbered[k].k = static_cast<uint32_t>(k);
    post.fonts = numbered;
    d.post(post);
    testlib::bytevector b = d.finish();
    return std::string(b.begin(), b.end());
}

void Mkfonts::SetUp() {
    dir = tmp.path();
    fonts = dir / "fonts";
}

bool Mkfonts::texready() {
    return proc::have("tex") && proc::have("mf") && proc::have("gftopk") && proc::have("kpsewhich");
}

// A failed ASSERT returns from this function only, so the calling test goes on unless it checks
// for a fatal failure itself. nonstopmode keeps TeX from stopping at its prompt on an error.
void Mkfonts::typeset(const std::string &program, const std::vector<std::string> &args,
                      const std::string &dvi) {
    std::vector<std::string> argv = {program, "-interaction=nonstopmode"};
    argv.insert(argv.end(), args.begin(), args.end());
    proc::outcome t = proc::run(argv, dir.string(), NOTEXFONTS);
    ASSERT_EQ(t.code, 0) << t.output;
    ASSERT_TRUE(fs::exists(dir / dvi));
}

void Mkfonts::latex(const std::string &name, const std::string &text) {
    writefile(dir / (name + ".tex"), text);
    typeset("latex", {name + ".tex"}, name + ".dvi");
}

proc::outcome Mkfonts::mkfonts(std::vector<std::string> args, const envchanges &env) {
    args.insert(args.begin(), MKFONTS_EXE);
    envchanges e = env;
    // Overrides a TMPDIR in env, so that scratch directories made under it land in dir, where a
    // test can look for leftovers.
    e["TMPDIR"] = dir.string();
    proc::outcome o = proc::run(args, dir.string(), e);
    // In a sanitizer build a fault shows here, whatever the exit code.
    EXPECT_EQ(o.output.find("Sanitizer"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("runtime error"), std::string::npos) << o.output;
    return o;
}

// Each stub first appends its name and arguments to calls.log and then runs its body, so a missing
// log shows that no stub ran. With {"mf", "exit 1"}, mf logs the call and fails.
envchanges Mkfonts::stubs(const std::map<std::string, std::string> &bodies) {
    fs::path bin = dir / "stubbin";
    fs::create_directories(bin);
    for (const auto &[name, body] : bodies)
        writefile(bin / name,
                  "#!/bin/sh\necho \"" + name + " $*\" >> '" + (dir / "calls.log").string() +
                      "'\n" + body + "\n",
                  true);
    const char *path = std::getenv("PATH");
    // The stubs' directory comes first, so they hide the real tools of the same name, while other
    // programs are still found.
    return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

// Blank lines are kept, and a final newline adds no empty line: "a\r\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

lookup rundvidot(const fs::path &dir, const std::string &dvi, const std::string &fontdir,
                 const std::vector<std::string> &more, const envchanges &env) {
    std::vector<std::string> argv = {DVIDOT_EXE, "-d24"};
    // An empty fontdir leaves the switch out, so dvidot chooses its own directory. The slash is
    // added because dvidot uses TEXFONTS as a plain prefix.
    if (!fontdir.empty())
        argv.push_back("-eTEXFONTS=" + fontdir + "/");
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(dvi);
    envchanges e = NOTEXFONTS;
    // The caller's entries win over those of NOTEXFONTS.
    for (const auto &[k, v] : env)
        e[k] = v;
    lookup l;
    l.result = proc::run(argv, dir.string(), e);
    const std::string head = "%Open [", tail = "] mode [rb]--[OK]";
    for (const std::string &line : lines(l.result.output))
        if (line.starts_with(head) && line.ends_with(tail))
            l.opened.push_back(line.substr(head.size(), line.size() - head.size() - tail.size()));
    return l;
}

void expectexact(const lookup &l, const std::vector<std::string> &files) {
    const std::string &out = l.result.output;
    EXPECT_EQ(l.result.code, 0) << out;
    for (const char *bad : {"nearest neighbor", "zero size", "could not be opened", "Substituting"})
        EXPECT_EQ(out.find(bad), std::string::npos) << bad << "\n" << out;
    // Every open succeeds, but for a GF file tried first where only a PK file
    // exists: Type 1 and virtual fonts are made as PK files alone.
    const std::string head = "%Open [", tail = "] mode [rb]--[FAILED]";
    for (const std::string &line : lines(out)) {
        if (line.find("[FAILED]") == std::string::npos)
            continue;
        // Stays false for a failure line of another form, which then fails the test.
        bool pkinstead = false;
        if (line.starts_with(head) && line.ends_with(tail)) {
            std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
            if (name.ends_with(".gf")) {
                // A failed fonts/174/ptmr8r.gf is excused only if fonts/174/ptmr8r.pk is among the
                // opened files.
                name.replace(name.size() - 3, 3, ".pk");
                pkinstead = std::find(l.opened.begin(), l.opened.end(), name) != l.opened.end();
            }
        }
        EXPECT_TRUE(pkinstead) << line << "\n" << out;
    }
    // Files opened beyond those listed are no failure.
    for (const std::string &f : files)
        EXPECT_NE(std::find(l.opened.begin(), l.opened.end(), f), l.opened.end())
            << f << " not opened:\n"
            << out;
}

} // namespace mkfonts_test
