#include "virtualfont.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "fontfiles.h"
#include "fontkit/pkread.h"
#include "fontkit/tfm.h"
#include "fontkit/vf.h"
#include "fontsource.h"
#include "metafont.h"
#include "spawn.h"
#include "type1font.h"

namespace {

// A VF file holds a few kilobytes of packets; the bound keeps a damaged
// length from taking the memory.
constexpr size_t MAXVFFILE = 16u << 20;
constexpr size_t MAXPKFILE = 64u << 20;
constexpr double MAXBASEDPI = 20000;

struct made {
    std::shared_ptr<const fontkit::pkfont> font; // null when it could not be made
    fault why;
    std::vector<std::string> warnings;
    bool spent = false; // made, but refused for the run's glyph memory: not kept
};

// What one font asked for may cost, through all its virtual bases: the base
// font requests and the time. A refusal on this account belongs to that
// font, never to a base font, so it is not kept in the cache.
struct fontwork {
    size_t requests = 0;
    std::chrono::steady_clock::time_point deadline;
    int timeout = 0;
    bool stopped = false;
};

// The seconds left to the font, at least one: what a run of mf may take.
int remaining(const fontwork &work) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        work.deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 1, work.timeout));
}

// Whether the font has spent what it may before one more base font
// request; the reason in why when it has.
bool overspent(fontwork &work, fault &why) {
    if (++work.requests > MAXBASEREQUESTS)
        why = {{},
               "its virtual fonts ask for more than " + std::to_string(MAXBASEREQUESTS) +
                   " base fonts (a font at a size each time), nested as they are",
               true};
    else if (std::chrono::steady_clock::now() > work.deadline)
        why = {{}, "not done within --timeout " + std::to_string(work.timeout) + " s", true};
    else
        return false;
    work.stopped = true;
    return true;
}

// The run's counts and the bytes of the glyphs held in base fonts, each
// charged when the font is made and given back when it is freed.
struct meter {
    std::atomic<uint64_t> requests{0}, made{0};
    std::atomic<uint64_t> live{0}, peak{0};
};
meter counts;

uint64_t glyphbytes(const fontkit::pkfont &f) {
    uint64_t n = sizeof f;
    for (const fontkit::pkchar &c : f.chars)
        n += sizeof c + c.raster.pixels.size();
    return n;
}

// The base fonts made so far, by name and resolution. A Type 1 or Metafont
// base is made by the first worker that needs it while the others wait for
// it; making one never waits for anything else, so the waits cannot form a
// cycle. A virtual base does wait on its own bases, so it is made by every
// worker that needs it before one has finished it, and then shared.
struct basecache {
    std::mutex lock;
    std::map<std::pair<std::string, double>, std::shared_future<made>> leaves;
    std::map<std::pair<std::string, double>, made> virtuals;
};
basecache cache;

// Frees the cached base fonts that no flattening holds, when what is held
// and what is wanted would pass what the cache may keep: a run over many
// sizes keeps only what it uses, and makes a size again if it comes back.
void makeroom(uint64_t want) {
    if (counts.live.load() + want <= MAXCACHEDGLYPHBYTES)
        return;
    std::lock_guard<std::mutex> g(cache.lock);
    for (auto it = cache.virtuals.begin(); it != cache.virtuals.end();)
        it = it->second.font && it->second.font.use_count() == 1 ? cache.virtuals.erase(it)
                                                                 : std::next(it);
    for (auto it = cache.leaves.begin(); it != cache.leaves.end();) {
        const bool unheld =
            it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
            it->second.get().font && it->second.get().font.use_count() == 1;
        it = unheld ? cache.leaves.erase(it) : std::next(it);
    }
}

// The font f, its glyphs charged to the run until it is freed; null, with
// the reason in why, when they would take the run past its bound.
std::shared_ptr<const fontkit::pkfont> charged(fontkit::pkfont &&f, fault &why) {
    const uint64_t bytes = glyphbytes(f);
    makeroom(bytes);
    const uint64_t now = counts.live += bytes;
    if (now > MAXGLYPHBYTES) {
        counts.live -= bytes;
        why = {{},
               "the glyphs of the base fonts in use would take more than " +
                   std::to_string(MAXGLYPHBYTES >> 20) + " MiB of memory"};
        return nullptr;
    }
    for (uint64_t p = counts.peak.load(); now > p && !counts.peak.compare_exchange_weak(p, now);)
        ;
    return std::shared_ptr<const fontkit::pkfont>(new fontkit::pkfont(std::move(f)),
                                                  [bytes](const fontkit::pkfont *p) {
                                                      counts.live -= bytes;
                                                      delete p;
                                                  });
}

std::string chaintext(const std::vector<std::string> &chain, const std::string &last) {
    std::string s;
    for (const std::string &n : chain)
        s += n + " -> ";
    return s + last;
}

const char *kindword(sourcekind k) {
    switch (k) {
    case sourcekind::virtualfont:
        return "virtual";
    case sourcekind::metafont:
        return "Metafont";
    case sourcekind::type1:
        return "Type 1";
    case sourcekind::resident:
        return "resident";
    case sourcekind::none:
    case sourcekind::damaged:
        break;
    }
    return "no source";
}

made type1leaf(const std::string &name, const fontkit::mapentry &entry, double dpi) {
    made m;
    fontkit::pkfont f;
    if (maketype1(name, entry, dpi, f, m.warnings, m.why)) {
        m.font = charged(std::move(f), m.why);
        m.spent = !m.font;
    }
    return m;
}

// A Metafont base font; timedout is set when mf or gftopk used up the time.
made metafontleaf(const std::string &name, const fontsource &src, double dpi, makecontext &ctx,
                  int timeout, bool &timedout) {
    made m;
    fontkit::pkfont f;
    // mf names its output by whole dots per inch.
    const int res = std::max(1, static_cast<int>(std::lround(dpi)));
    std::string dir;
    if (!ctx.work.fontdir(name + "-" + std::to_string(res) + "-base", dir, m.why))
        return m;
    mfoutput out;
    if (!runmetafont(name, res, src.file, dir, true, timeout, out, m.why)) {
        timedout = out.timedout;
        return m;
    }
    std::vector<uint8_t> bytes;
    std::string err;
    if (!readbytes(out.pk, bytes, m.why, MAXPKFILE))
        return m;
    if (!fontkit::readpk(bytes, f, err)) {
        m.why = {out.pk, "the PK file gftopk made cannot be read back: " + err};
        return m;
    }
    if (out.warning.empty()) {
        workarea::discard(dir);
    } else {
        m.warnings.push_back(out.warning);
        workarea::keeponly(dir, out.transcript);
    }
    m.font = charged(std::move(f), m.why);
    m.spent = !m.font;
    return m;
}

// A Type 1 or Metafont base font. One that Metafont cannot make is made
// from the Type 1 font the map file names for it, when it names one (but
// not once mf has used up the font's time).
made makeleaf(const std::string &name, const fontsource &src, double dpi, makecontext &ctx,
              int timeout) {
    if (src.kind == sourcekind::type1)
        return type1leaf(name, src.entry, dpi);
    bool timedout = false;
    made m = metafontleaf(name, src, dpi, ctx, timeout, timedout);
    fontkit::mapentry entry;
    fault ignored;
    if (m.font || m.spent || timedout || interrupted() ||
        findmapentry(name, entry, ignored) != maplookup::found || entry.fontfile.empty())
        return m;
    made t1 = type1leaf(name, entry, dpi);
    if (!t1.font) {
        t1.why = {{}, m.why.text() + "; nor from Type 1 " + entry.fontfile + ": " + t1.why.text()};
        return t1;
    }
    t1.warnings.insert(t1.warnings.begin(), "made from Type 1 " + entry.fontfile +
                                                ", as Metafont cannot make it (" + m.why.text() +
                                                ")");
    return t1;
}

bool flatten(const std::string &name, const std::string &vfpath, double dpi, makecontext &ctx,
             fontwork &work, const std::vector<std::string> &chain, fontkit::pkfont &f,
             std::vector<std::string> &bases, std::vector<std::string> &warnings, fault &why);

// Why the base font def of the virtual font at the end of chain cannot be
// had at dpi before its source is looked for: a name that must not reach a
// path, a loop, an impossible size. False when it may be made.
bool refusedbase(const fontkit::vffontdef &def, double dpi, const std::vector<std::string> &chain,
                 fault &err) {
    const std::string shown = def.area + def.name;
    if (!def.area.empty()) {
        err = {{},
               "base font [" + shown +
                   "] has an area (directory part); fonts are found by name only"};
        return true;
    }
    if (std::string bad = badfontname(def.name); !bad.empty()) {
        err = {{}, "base font name [" + shown + "] refused: " + bad};
        return true;
    }
    for (const std::string &n : chain)
        if (n == def.name) {
            err = {{},
                   "virtual fonts refer to each other in a loop: " + chaintext(chain, def.name),
                   true};
            return true;
        }
    // A 10 pt font at 20000 dpi has 2767 pixels to the em: far beyond any
    // printer, and the most a damaged size is allowed to cost.
    if (!(dpi >= 1 && dpi <= MAXBASEDPI)) {
        err = {{},
               "base font " + def.name + " is wanted at an impossible size (" +
                   std::to_string(dpi) + " dpi)"};
        return true;
    }
    return false;
}

// A virtual base font, flattened once for each size by the first worker
// that finishes it.
std::shared_ptr<const fontkit::pkfont> virtualbase(const std::string &name, const fontsource &src,
                                                   double dpi, makecontext &ctx, fontwork &work,
                                                   const std::vector<std::string> &chain,
                                                   std::vector<std::string> &warnings, fault &err) {
    if (chain.size() >= MAXVFDEPTH) {
        err = {{},
               "virtual fonts nested more than " + std::to_string(MAXVFDEPTH) +
                   " deep: " + chaintext(chain, name),
               true};
        return nullptr;
    }
    const auto key = std::make_pair(name, dpi);
    {
        std::lock_guard<std::mutex> g(cache.lock);
        if (auto it = cache.virtuals.find(key); it != cache.virtuals.end()) {
            err = it->second.why;
            return it->second.font;
        }
    }
    made m;
    fontkit::pkfont f;
    std::vector<std::string> inner = chain;
    inner.push_back(name);
    std::vector<std::string> innerbases;
    ++counts.made;
    if (flatten(name, src.file, dpi, ctx, work, inner, f, innerbases, m.warnings, m.why)) {
        m.font = charged(std::move(f), m.why);
        work.stopped = work.stopped || !m.font;
    } else if (!m.why.chain)
        m.why = {{}, "base font " + name + ": " + m.why.text()};
    for (const std::string &w : m.warnings)
        warnings.push_back(name + ": " + w);
    // What the font asking could not afford is not this font's fault.
    if (!m.font && work.stopped) {
        err = m.why;
        return nullptr;
    }
    // A failure is kept too: a loop through this font is a loop from
    // wherever it is entered.
    std::lock_guard<std::mutex> g(cache.lock);
    auto [it, fresh] = cache.virtuals.emplace(key, std::move(m));
    (void)fresh;
    err = it->second.why;
    return it->second.font;
}

// A Type 1 or Metafont base font, made by the first worker that needs it
// while the others wait for it.
std::shared_ptr<const fontkit::pkfont> leafbase(const std::string &name, const fontsource &src,
                                                double dpi, makecontext &ctx, fontwork &work,
                                                std::vector<std::string> &warnings, fault &err) {
    // Metafont makes whole dots per inch: the key is what is made.
    const double keydpi = src.kind == sourcekind::metafont ? std::max(1.0, std::round(dpi)) : dpi;
    const auto key = std::make_pair(name, keydpi);
    std::shared_future<made> fut;
    std::promise<made> mine;
    bool maker = false;
    {
        std::lock_guard<std::mutex> g(cache.lock);
        auto it = cache.leaves.find(key);
        if (it == cache.leaves.end()) {
            fut = mine.get_future().share();
            cache.leaves.emplace(key, fut);
            maker = true;
        } else {
            fut = it->second;
        }
    }
    if (maker) {
        // The others wait for this value: it is set whatever happens.
        made m;
        try {
            ++counts.made;
            m = makeleaf(name, src, keydpi, ctx, remaining(work));
        } catch (const std::exception &e) {
            m.font = nullptr;
            m.why = {{}, e.what()};
        }
        if (!m.font)
            m.why = {{}, "base font " + name + " (" + describe(src) + "): " + m.why.text()};
        for (const std::string &w : m.warnings)
            warnings.push_back(name + ": " + w);
        const bool spent = m.spent;
        mine.set_value(std::move(m));
        if (spent) {
            std::lock_guard<std::mutex> g(cache.lock);
            cache.leaves.erase(key);
        }
    }
    const made &m = fut.get();
    work.stopped = work.stopped || m.spent;
    err = m.why;
    return m.font;
}

// The base font def of the virtual font at the end of chain, at dpi.
std::shared_ptr<const fontkit::pkfont> base(const fontkit::vffontdef &def, double dpi,
                                            makecontext &ctx, fontwork &work,
                                            const std::vector<std::string> &chain,
                                            std::vector<std::string> &bases,
                                            std::vector<std::string> &warnings, fault &err) {
    if (refusedbase(def, dpi, chain, err))
        return nullptr;
    const fontsource src = findsource(def.name, ctx.prefer);
    const std::string listed = def.name + " (" + kindword(src.kind) + ")";
    if (std::find(bases.begin(), bases.end(), listed) == bases.end())
        bases.push_back(listed);
    switch (src.kind) {
    case sourcekind::virtualfont:
        return virtualbase(def.name, src, dpi, ctx, work, chain, warnings, err);
    case sourcekind::type1:
    case sourcekind::metafont:
        return leafbase(def.name, src, dpi, ctx, work, warnings, err);
    case sourcekind::resident:
    case sourcekind::none:
    case sourcekind::damaged:
        break;
    }
    err = {{}, "base font " + def.name + ": " + src.why.text()};
    return nullptr;
}

bool flatten(const std::string &name, const std::string &vfpath, double dpi, makecontext &ctx,
             fontwork &work, const std::vector<std::string> &chain, fontkit::pkfont &f,
             std::vector<std::string> &bases, std::vector<std::string> &warnings, fault &why) {
    std::vector<uint8_t> bytes;
    if (!readbytes(vfpath, bytes, why, MAXVFFILE))
        return false;
    fontkit::vffile vf;
    std::string err;
    if (!fontkit::readvf(bytes, vf, err)) {
        why = {vfpath, err};
        return false;
    }
    fontkit::tfm metrics;
    if (!loadtfm(name, metrics, why))
        return false;
    // The provider's fonts stay alive until the flattening is done.
    std::vector<std::shared_ptr<const fontkit::pkfont>> held;
    // Why a base font could not be had, in this program's words. The
    // flattener stops at the first base it cannot have, so a failure after
    // one is that one.
    std::optional<fault> basefault;
    fontkit::baseprovider provider = [&](const fontkit::vffontdef &def, double at,
                                         std::string &e) -> const fontkit::pkfont * {
        if (interrupted()) {
            e = "interrupted";
            return nullptr;
        }
        fault bf;
        ++counts.requests;
        if (overspent(work, bf)) {
            e = bf.text();
            basefault = bf;
            return nullptr;
        }
        auto p = base(def, at, ctx, work, chain, bases, warnings, bf);
        if (p) {
            held.push_back(p);
        } else {
            e = bf.text();
            basefault = bf;
        }
        return p.get();
    };
    if (!fontkit::flattenvf(vf, metrics, dpi, provider, f, warnings, err)) {
        // The flattener puts the local font in front of a base font's
        // failure, at every level; the failure names its font already.
        why = basefault ? *basefault : fault{vfpath, err};
        return false;
    }
    return true;
}

} // namespace

bool makevirtual(const std::string &name, const std::string &vfpath, double dpi, makecontext &ctx,
                 fontkit::pkfont &f, std::vector<std::string> &bases,
                 std::vector<std::string> &warnings, fault &why) {
    fontwork work;
    work.timeout = std::max(1, ctx.timeout);
    work.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(work.timeout);
    const bool ok = flatten(name, vfpath, dpi, ctx, work, {name}, f, bases, warnings, why);
    // Its base fonts are no longer held: the cache keeps what it may.
    makeroom(0);
    if (!ok)
        return false;
    // The font itself is written and freed by the caller; it may not take
    // the run past its bound either.
    const uint64_t bytes = glyphbytes(f);
    makeroom(bytes);
    if (counts.live.load() + bytes > MAXGLYPHBYTES) {
        f = fontkit::pkfont{};
        why = {{},
               "its glyphs and those of the base fonts in use would take more than " +
                   std::to_string(MAXGLYPHBYTES >> 20) + " MiB of memory"};
        return false;
    }
    return true;
}

vfcounters vfcounts() {
    return {counts.requests.load(), counts.made.load(), counts.live.load(), counts.peak.load()};
}
