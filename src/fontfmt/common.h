// Pieces shared by the three format readers; internal to fontfmt/.
#pragma once

#include <cstdint>

#include "fonts/records.h"
#include "platform/numeric.h"
#include "platform/stream.h"

// mask of the low k bits, k = 0..32
inline uint32_t lowmask(int k) { return k >= 32 ? 0xFFFFFFFFu : ((1u << k) - 1u); }

// The warning for a font file whose checksum differs from the DVI file's;
// who is the reader's name ("readpk").
void checksumtest(const char *who, uint32_t filesum);

// scaledsize x tfm / 2^20 in double, truncated toward zero; clamped into
// 32 bits for the widths of damaged files.
int32_t scaledwidth(int32_t scaledsize, int32_t tfm);
// The magnification number of a PK or GF file's resolution.
int32_t filemagof(int32_t hppp);
