#include "metafont.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "fontfiles.h"
#include "spawn.h"

namespace {

bool startswith(const std::string &path, int b0, int b1) {
    std::string head = readtext(path, 2);
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == b0 &&
           static_cast<unsigned char>(head[1]) == b1;
}

bool runstep(const std::vector<std::string> &argv, const std::string &dir, const std::string &out,
             int timeout, fault &why, const std::vector<std::string> &setenv = {}) {
    spawn_result r = runprog(argv, dir, out, timeout, setenv);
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

} // namespace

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
    if (!runstep({"mf", cmd}, dir, dir + "/mf.out", timeout, why, setenv)) {
        std::string e = mferror(readtext(dir + "/mf.out"));
        why.what += (e.empty() ? "" : ": " + e) + "; transcript in " + dir + "/mf.out";
        return false;
    }
    if (!startswith(dir + "/" + gf, 247, 131)) {
        why = {{}, "mf wrote no " + gf + "; transcript in " + dir + "/mf.out"};
        return false;
    }
    out.gf = dir + "/" + gf;
    out.pk.clear();
    if (!pk)
        return true;
    // "./" keeps a name that begins with "-" from reading as an option.
    if (!runstep({"gftopk", "./" + gf, "./" + name + ".pk"}, dir, dir + "/gftopk.out", timeout,
                 why)) {
        why.what += "; its output is in " + dir + "/gftopk.out";
        return false;
    }
    if (!startswith(dir + "/" + name + ".pk", 247, 89)) {
        why = {{}, "gftopk wrote no PK file; see " + dir + "/gftopk.out"};
        return false;
    }
    out.pk = dir + "/" + name + ".pk";
    return true;
}
