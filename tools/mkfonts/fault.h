// The one shape of a failure in dvidot-mkfonts: the file it lies in and what
// is wrong, as fields, so that code decides by them and never by the text,
// and the message is put together (and made printable) where it is written.
#pragma once

#include <string>

struct fault {
    // The file at fault, put in front of what; empty when no file is, or
    // when what names it in its own words ("cannot write DIR/174/x.pk: ...").
    std::string file;
    // What is wrong; may hold bytes from a file, shown as they are only when
    // the line is written.
    std::string what;
    // A loop or too deep a nesting of virtual fonts: what names the whole
    // chain, so no level puts its own font in front of it.
    bool chain = false;

    // "FILE: WHAT", or WHAT alone.
    std::string text() const { return file.empty() ? what : file + ": " + what; }
};
