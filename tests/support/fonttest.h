// Helpers of the tests that print a document: a DVI file that sets characters of one font,
// a quiet run of the driver over it, and the decoded page.
//
// With the default offsets a character set at the start of the page has its
// reference point at column 180 and on page row 179 from the top; a glyph
// with offsets (hoff, voff) has its top-left pixel at (180 - hoff, 179 - voff).
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/p18compare.h"
#include "preview/p18decode.h"
#include "support/harness.h"
#include "testlib/dviwriter.h"

namespace fonttest {

constexpr int X0 = 180; // column of the first reference point
constexpr int Y0 = 179; // page row (from the top) of the first reference row

// Pixels per DVI unit at the default run magnification, formed as the
// postamble reader forms it.
inline double conv() {
    return ((25400000.0 / 473628672.0) * (868.0 / 868.0)) * 1.0 * 0.0006834645669291339;
}

// The TFM width (relative to a 10 pt design size) of an escapement of px
// pixels, so that DVI positions and pixel positions agree.
inline int32_t tfm_px(double px) {
    return static_cast<int32_t>(std::lround(px / conv() / 655360.0 * 1048576.0));
}

// A document of one page that selects font 0 (the definition f) and sets
// the codes in order.
inline testlib::bytevector doc(const testlib::dvifont &f, const std::vector<uint32_t> &codes) {
    testlib::dviwriter d;
    d.fntdef(f);
    d.bop(1);
    d.fnt(f.k);
    for (uint32_t c : codes)
        d.setchar(c);
    d.eop();
    return d.finish();
}

inline testlib::bytevector doc(const std::string &name, const std::vector<uint32_t> &codes,
                               uint32_t checksum = 0) {
    testlib::dvifont f;
    f.name = name;
    f.checksum = checksum;
    return doc(f, codes);
}

struct printed {
    harness::result r;
    std::vector<p18::decodedpage> pages;
    const p18::pagebitmap &page() const { return pages.at(0).bitmap; }
};

// Writes doc.dvi and runs the driver quietly without a log file, fonts
// under fonts/, and decodes doc.p18.
inline printed print(const testlib::bytevector &dvi, std::vector<std::string> args = {}) {
    support::writefile("doc.dvi", dvi);
    std::vector<std::string> all = {"-q", "-l", "-eTEXFONTS=fonts/", "-eTEXINPUTS=inputs/"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("doc.dvi");
    printed p{harness::run(all), {}};
    if (p.r.code == 0 && std::filesystem::exists("doc.p18")) {
        auto bytes = support::readfile("doc.p18");
        p.pages = p18::decode(std::span<const uint8_t>(bytes.data(), bytes.size()));
    }
    return p;
}

// Rows of ASCII art as p18::asciiart writes them.
inline std::string art(const std::vector<std::string> &rows) {
    std::string s;
    for (const auto &r : rows)
        s += r + "\n";
    for (char &ch : s)
        if (ch == 'X' || ch == '*')
            ch = '#';
    return s;
}

// The w x h pixels around a glyph with offsets (hoff, voff) whose reference
// point is dx columns right of the first one.
inline std::string glyph(const p18::pagebitmap &b, int hoff, int voff, int w, int h, int dx = 0) {
    return p18::asciiart(b, X0 + dx - hoff, Y0 - voff, w, h);
}

inline size_t inkof(const std::vector<std::string> &rows) {
    size_t n = 0;
    for (const auto &r : rows)
        for (char ch : r)
            n += ch == '#' || ch == 'X' || ch == '*';
    return n;
}

inline size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

inline bool has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

// A warning as the console shows it, with its page counter line.
inline std::string warning(const std::string &msg, const std::string &counters = "0") {
    return "\r\n" + msg + "\r\nCurrent TeX page counters: [" + counters + "]\r\n";
}

inline bool hasfatal(const harness::result &r, const std::string &msg) {
    return r.code == 1 && has(r.console, "dvidot: FATAL--" + msg + "\r\n");
}

// The reference point column of each character traced by -d128, in order.
inline std::vector<int> tracedhh(const std::string &console) {
    std::vector<int> hh;
    const std::string key = "(hh,vv) = (";
    for (size_t at = console.find(key); at != std::string::npos; at = console.find(key, at + 1))
        hh.push_back(std::stoi(console.substr(at + key.size())));
    return hh;
}

} // namespace fonttest
