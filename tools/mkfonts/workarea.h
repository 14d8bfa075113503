// Scratch directories for the programs a font is made with: one directory of
// the run under TMPDIR, made at the first need, and one inside it per font.
#pragma once

#include <mutex>
#include <string>

#include "fault.h"

class workarea {
  public:
    workarea() = default;
    workarea(const workarea &) = delete;
    workarea &operator=(const workarea &) = delete;
    // Removes the run's directory when nothing was kept in it.
    ~workarea();
    // A fresh directory for one font (key names it) in dir. False with the
    // reason in why. Safe to call from any thread.
    bool fontdir(const std::string &key, std::string &dir, fault &why);
    // Removes a font's directory with everything in it.
    static void discard(const std::string &dir);
    // Removes everything in a font's directory but the file keep (a
    // transcript a message names).
    static void keeponly(const std::string &dir, const std::string &keep);

  private:
    std::mutex lock_;
    std::string root_;
    unsigned serial_ = 0;
};
