// Case-insensitive text comparison (letters a..z only, as the DOS tools of
// TeX's world did).
#pragma once

// c in upper case when it is one of a..z.
inline int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// 0 when a and b are equal apart from the case of a..z; otherwise the
// difference of the first differing characters, both in upper case.
int nocasecmp(const char *a, const char *b);
// Position of the first occurrence of pattern in text, ignoring case, or -1.
int nocaseindex(const char *text, const char *pattern);
