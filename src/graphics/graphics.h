// Drawing dvips's PostScript specials through Ghostscript.
//
// The page interpreter's first pass paints a page as it always has and
// tells this subsystem each of dvips's specials it meets (noteform,
// notespecial). A page on which one of them draws, or whose colour is not
// black, is then interpreted again in recording mode (recordglyph,
// recordrule, recordspecial): that becomes a PostScript program which
// Ghostscript renders in the driver's dots, and its picture becomes the page
// bitmap (drawpage). Every other page never gets here.
//
// State: the run's decision (Ghostscript found or not, said once), the
// document's colour stack and background from page to page (kept for each
// page start, so that pages printed out of order start right), its prologue
// code (! and header=) in the order met, and the Ghostscript process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fonts/records.h"

// A drawn special is read whole up to this many bytes; a longer one is not
// drawn (with a warning).
inline constexpr uint32_t DRAWSPECIALMAX = 4u << 20;

// Run start: forget the run's Ghostscript decision.
void resetgraphics();
// A DVI file's start (dvidir: its directory, where figures are looked for
// first) and end (the process stops; nothing of the file is kept).
void beginfilegraphics(const std::string &dvidir, double res, double mag);
void endgraphics();

// Whether the special with this beginning is one of dvips's forms that this
// subsystem takes (then the design's warnings are not given): only when
// drawing is on and Ghostscript was found. The first such special of a run
// without Ghostscript gets one warning; the specials are then reported.
bool takesspecial(std::string_view start);
// Whether the whole text of such a special is needed in the first pass
// (prologue code and colours); else its beginning is enough.
bool wantswhole(std::string_view start);

// The page with this index (0 = the first in the file) starts or ends. A
// page's first pass or its scan (scanonly: a page before the one printed,
// read only for its specials) goes between them. pageend says whether the
// page must be drawn through PostScript.
// Pages from the next one not yet scanned up to index - 1 must be scanned
// before index is begun: nextscan says which.
long nextscan();
// Whether pages are scanned at all: drawing on and Ghostscript there.
bool wantsscan();
void pagebegin(long index, bool scanonly);
void notespecial(std::string_view text, bool whole);
bool pageend();

// The recording pass of the page begun last.
void recordbegin();
void recordglyph(const font_entry *f, int c, const char_entry &ce, int16_t hh, int16_t vv);
void recordrule(int16_t hh, int16_t vv, int16_t wp, int16_t hp);
void recordspecial(std::string_view text, int16_t hh, int16_t vv);
// Renders the recorded page and makes it the page bitmap; when that fails
// the bitmap of the first pass stays, with a warning.
void drawpage();
