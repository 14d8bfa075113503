// The default font directory that dvidot and dvidot-mkfonts share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "driver/settings.h"
#include "support/harness.h"

namespace {

TEST(DefaultFontDir, UserDirectoryWhenTheSystemOneCannotBeWritten) {
    if (access(DEFAULT_TEXFONTS, W_OK) == 0)
        GTEST_SKIP() << DEFAULT_TEXFONTS << " is writable here: it is the default";
    struct item {
        std::optional<std::string> xdg, home;
        std::string dir;
    } items[] = {
        {"/data", "/home/u", "/data/dvidot/fonts/"},
        {"/data/", "/home/u", "/data/dvidot/fonts/"},
        // A relative XDG_DATA_HOME is not one (the XDG rules): HOME serves.
        {"data", "/home/u/", "/home/u/.local/share/dvidot/fonts/"},
        {std::nullopt, "/home/u", "/home/u/.local/share/dvidot/fonts/"},
        {"", "", DEFAULT_TEXFONTS},
        {std::nullopt, std::nullopt, DEFAULT_TEXFONTS},
    };
    for (const item &it : items) {
        harness::envvar x("XDG_DATA_HOME", it.xdg ? it.xdg->c_str() : nullptr),
            h("HOME", it.home ? it.home->c_str() : nullptr), t("TEXFONTS", nullptr);
        EXPECT_EQ(defaultfontdir(), it.dir)
            << it.xdg.value_or("(unset)") << " " << it.home.value_or("(unset)");
        setdefaults();
        EXPECT_EQ(settings.texfonts, it.dir);
    }
    // TEXFONTS, even empty, replaces the default.
    harness::envvar h("HOME", "/home/u"), t("TEXFONTS", "");
    setdefaults();
    EXPECT_EQ(settings.texfonts, "");
}

} // namespace
