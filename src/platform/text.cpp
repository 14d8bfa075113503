/*
 * Compares and searches C strings byte by byte through upper, each byte cast to unsigned char so
 * that values above 127 do not turn negative.
 */
#include "platform/text.h"

int nocasecmp(const char *a, const char *b) {
    while (*a && upper(static_cast<unsigned char>(*a)) == upper(static_cast<unsigned char>(*b))) {
        ++a;
        ++b;
    }
    return upper(static_cast<unsigned char>(*a)) - upper(static_cast<unsigned char>(*b));
}

int nocaseindex(const char *text, const char *pattern) {
    for (int i = 0; text[i]; ++i) {
        int j = 0;
        while (pattern[j] && text[i + j] &&
               upper(static_cast<unsigned char>(text[i + j])) ==
                   upper(static_cast<unsigned char>(pattern[j])))
            ++j;
        if (!pattern[j])
            return i;
    }
    // An empty text never enters the loop, so an empty pattern is matched at 0 here.
    return pattern[0] ? -1 : 0;
}
