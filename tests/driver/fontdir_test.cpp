// The default font directory that dvidot and dvidot-mkfonts share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/settings.h"
#include "support/harness.h"
#include "support/tempdir.h"

namespace {

TEST(DefaultFontDir, TheSystemDirectoryWhenWritableElseTheUsersOwn) {
    support::workdir dir;
    std::filesystem::create_directories("system");
    const std::string writable = (dir.path() / "system").string() + "/";
    const std::string missing = (dir.path() / "none").string() + "/";
    struct item {
        std::string system;
        std::optional<std::string> xdg, home;
        std::string want;
    } items[] = {
        {writable, "/data", "/home/u", writable},
        {missing, "/data", "/home/u", "/data/dvidot/fonts/"},
        {missing, "/data/", "/home/u", "/data/dvidot/fonts/"},
        // A relative XDG_DATA_HOME is not one (the XDG rules): HOME serves.
        {missing, "data", "/home/u/", "/home/u/.local/share/dvidot/fonts/"},
        {missing, std::nullopt, "/home/u", "/home/u/.local/share/dvidot/fonts/"},
        // Nor is a relative HOME: the directory would move with the current one.
        {missing, std::nullopt, "home/u", missing},
        {missing, "", "", missing},
        {missing, std::nullopt, std::nullopt, missing},
    };
    for (const item &it : items) {
        harness::envvar x("XDG_DATA_HOME", it.xdg ? it.xdg->c_str() : nullptr),
            h("HOME", it.home ? it.home->c_str() : nullptr);
        EXPECT_EQ(defaultfontdir(it.system), it.want)
            << it.system << " " << it.xdg.value_or("(unset)") << " " << it.home.value_or("(unset)");
    }
}

// dvidot's settings take the same directory, unless TEXFONTS is set.
TEST(DefaultFontDir, IsTheDriversUnlessTexfontsIsSet) {
    harness::envvar x("XDG_DATA_HOME", "/data"), h("HOME", "/home/u"), t("TEXFONTS", nullptr);
    setdefaults();
    EXPECT_EQ(settings.texfonts, defaultfontdir());
    // TEXFONTS, even empty, replaces the default.
    harness::envvar t2("TEXFONTS", "");
    setdefaults();
    EXPECT_EQ(settings.texfonts, "");
}

} // namespace
