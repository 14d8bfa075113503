#include "metafont.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unistd.h>
#include <vector>

#include "fontfiles.h"
#include "fontkit/tfm.h"
#include "fontsource.h"
#include "formats/pkformat.h"
#include "spawn.h"
#include "workarea.h"

namespace {

bool startswith(const std::string &path, int b0, int b1) {
    std::string head = readtext(path, 2);
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == b0 &&
           static_cast<unsigned char>(head[1]) == b1;
}

bool runstep(const std::vector<std::string> &argv, const std::string &dir, const std::string &out,
             int timeout, fault &why, const std::vector<std::string> &setenv = {},
             spawn_result *result = nullptr) {
    spawn_result r = runprog(argv, dir, out, timeout, setenv);
    if (result)
        *result = r;
    if (!r.started)
        why = {{}, r.error};
    else if (r.interrupted)
        why = {{}, argv[0] + " interrupted"};
    else if (r.timedout)
        why = {{}, argv[0] + " did not finish within " + std::to_string(timeout) + " s"};
    else if (r.termsig)
        why = {{}, argv[0] + " ended by signal " + std::to_string(r.termsig)};
    else if (r.exitcode != 0)
        why = {{}, argv[0] + " exited with status " + std::to_string(r.exitcode)};
    else
        return true;
    return false;
}

// The checksum of a PK file (its preamble's), or nothing when it has none.
std::optional<uint32_t> pkchecksum(const std::string &path) {
    const std::string head = readtext(path, 3 + 255 + 8);
    if (head.size() < 3)
        return std::nullopt;
    const size_t at = 3 + static_cast<unsigned char>(head[2]) + 4;
    if (head.size() < at + 4)
        return std::nullopt;
    uint32_t cs = 0;
    for (size_t i = at; i < at + 4; ++i)
        cs = cs << 8 | static_cast<unsigned char>(head[i]);
    return cs;
}

// Whether the PK file gftopk made from a GF file that mf wrote despite its
// errors is the font TeX set the text with: its checksum is the TFM's.
bool agreeswithtfm(const std::string &name, const std::string &pk) {
    fontkit::tfm metrics;
    fault ignored;
    const std::optional<uint32_t> cs = pkchecksum(pk);
    return cs && loadtfm(name, metrics, ignored) && metrics.checksum == *cs;
}

// A failure: the scratch directory keeps only the file the message names
// (none: it is removed). Returns false.
bool failed(const std::string &dir, const std::string &named, const fault &reason, fault &why) {
    why = reason;
    if (named.empty())
        workarea::discard(dir);
    else
        workarea::keeponly(dir, named);
    return false;
}

bool failed(const std::string &dir, const std::string &named, fault &why) {
    return failed(dir, named, fault(why), why);
}

} // namespace

std::string mferrors(const std::string &transcript) {
    constexpr size_t SHOWN = 3;
    std::vector<std::string> kinds;
    size_t count = 0;
    for (size_t at = 0; at < transcript.size();) {
        size_t end = transcript.find('\n', at);
        if (end == std::string::npos)
            end = transcript.size();
        if (transcript.compare(at, 2, "! ") == 0) {
            ++count;
            std::string line = transcript.substr(at, std::min<size_t>(end - at, 200));
            if (kinds.size() < SHOWN && std::find(kinds.begin(), kinds.end(), line) == kinds.end())
                kinds.push_back(line);
        }
        at = end + 1;
    }
    if (count == 0)
        return {};
    std::string s = std::to_string(count) + (count == 1 ? " error (" : " errors (");
    for (size_t i = 0; i < kinds.size(); ++i)
        s += (i ? "; " : "") + kinds[i];
    return s + ")";
}

std::string mferror(const std::string &transcript) {
    size_t at = 0;
    if (transcript.rfind("! ", 0) != 0) {
        at = transcript.find("\n! ");
        if (at == std::string::npos)
            return {};
        ++at;
    }
    size_t end = transcript.find('\n', at);
    if (end != std::string::npos)
        end = transcript.find('\n', end + 1);
    std::string e = transcript.substr(at, end == std::string::npos ? end : end - at);
    for (char &c : e)
        if (c == '\n')
            c = ' ';
    return e.substr(0, 200);
}

bool runmetafont(const std::string &name, int res, const std::string &source,
                 const std::string &dir, bool pk, int timeout, mfoutput &out, fault &why) {
    // A source found through the "." of kpathsea's path lies in this
    // process's directory: mf, in its scratch directory, gets it put in
    // front of its path (an empty element stands for the default path).
    std::vector<std::string> setenv;
    if (!source.empty() && source[0] != '/') {
        std::vector<char> cwd(4096);
        if (getcwd(cwd.data(), cwd.size())) {
            size_t slash = source.rfind('/');
            std::string d = std::string(cwd.data()) + "/" +
                            (slash == std::string::npos ? "" : source.substr(0, slash));
            const char *old = std::getenv("MFINPUTS");
            setenv.push_back("MFINPUTS=" + d + ":" + (old ? old : ""));
        }
    }
    const std::string r = std::to_string(res);
    const std::string gf = name + "." + r + "gf";
    // mf holds mag = RES/180 in fixed point, which lands on RES dpi in the
    // name of its output and in the font's hppp.
    const std::string cmd = "\\mode=lqlores; mag=" + r + "/180; nonstopmode; input " + name;
    out = mfoutput{};
    out.transcript = dir + "/mf.out";
    // The time limit is the font's: gftopk gets what mf left of it.
    const auto start = std::chrono::steady_clock::now();
    const auto left = [&] {
        const auto spent = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
        return static_cast<int>(std::max<int64_t>(1, timeout - spent));
    };
    spawn_result ran;
    if (!runstep({"mf", cmd}, dir, out.transcript, timeout, why, setenv, &ran)) {
        // Stopped at this program's own end: there is nothing to look at.
        if (ran.interrupted)
            return failed(dir, {}, why);
        const std::string transcript = readtext(out.transcript);
        std::string e = mferror(transcript);
        why.what += (e.empty() ? "" : ": " + e) + "; transcript in " + out.transcript;
        // An error that mf went on after (nonstopmode): its GF file may be
        // whole. Anything else (a signal, the time limit) ends here.
        out.timedout = ran.timedout;
        if (!(ran.started && !ran.timedout && ran.termsig == 0 && ran.exitcode > 0 &&
              startswith(dir + "/" + gf, 247, 131)))
            return failed(dir, out.transcript, why);
        const fault mffailed = why;
        // gftopk checks the whole GF file; its PK file carries the checksum.
        if (!runstep({"gftopk", "./" + gf, "./" + name + ".pk"}, dir, dir + "/gftopk.out", left(),
                     why, {}, &ran) ||
            !agreeswithtfm(name, dir + "/" + name + ".pk")) {
            out.timedout = ran.timedout;
            return failed(dir, ran.interrupted ? std::string() : out.transcript, mffailed, why);
        }
        out.warning = "mf reported " + mferrors(transcript) +
                      "; the font is made from the GF file it wrote, which agrees with " + name +
                      ".tfm; transcript kept in " + out.transcript;
    }
    if (!startswith(dir + "/" + gf, 247, 131))
        return failed(dir, out.transcript,
                      {{}, "mf wrote no " + gf + "; transcript in " + out.transcript}, why);
    out.gf = dir + "/" + gf;
    if (!pk)
        return true;
    // "./" keeps a name that begins with "-" from reading as an option.
    // After mf's errors gftopk has run already.
    const std::string gftopkout = dir + "/gftopk.out";
    if (out.warning.empty() && !runstep({"gftopk", "./" + gf, "./" + name + ".pk"}, dir, gftopkout,
                                        left(), why, {}, &ran)) {
        if (ran.interrupted)
            return failed(dir, {}, why);
        out.timedout = ran.timedout;
        why.what += "; its output is in " + gftopkout;
        return failed(dir, gftopkout, why);
    }
    if (!startswith(dir + "/" + name + ".pk", PK_PRE, PK_ID))
        return failed(dir, gftopkout, {{}, "gftopk wrote no PK file; see " + gftopkout}, why);
    out.pk = dir + "/" + name + ".pk";
    return true;
}
