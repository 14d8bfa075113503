// Runs the dvidot-preview program itself and reads its PNGs back with libpng.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "p18test_streams.h"

extern char **environ;

using namespace p18test;
namespace fs = std::filesystem;

namespace {

struct Result {
    int status = -1; // exit code, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<png_byte> gray;
    bool black(int x, int y) const {
        return gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)] < 128;
    }
};

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PreviewCli : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("dvidot-preview-test-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string &name, const std::string &bytes) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Spawned without a shell, so no argument is ever re-parsed.
    Result run(const std::vector<std::string> &args) {
        const std::string outPath = (dir_ / "stdout.txt").string();
        const std::string errPath = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> argv = {DVIDOT_PREVIEW_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> cargv;
        for (std::string &a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = 0;
        Result r;
        const int rc =
            posix_spawn(&pid, DVIDOT_PREVIEW_EXE, &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << DVIDOT_PREVIEW_EXE;
            return r;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(outPath);
        r.err = slurp(errPath);
        return r;
    }

    static Image readPng(const fs::path &path) {
        Image img;
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&png, path.c_str())) {
            ADD_FAILURE() << path << ": " << png.message;
            return img;
        }
        png.format = PNG_FORMAT_GRAY;
        img.gray.resize(PNG_IMAGE_SIZE(png));
        if (!png_image_finish_read(&png, nullptr, img.gray.data(), 0, nullptr)) {
            ADD_FAILURE() << path << ": " << png.message;
            return img;
        }
        img.width = static_cast<int>(png.width);
        img.height = static_cast<int>(png.height);
        return img;
    }

    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Page 1: ink at columns 0 and 40 of the top band and at the right edge of
// the bottom row; page 2: blank.
std::string twoPages() {
    const std::string top =
        bitImage({kInk}) + spaces(2) + bitImage({kBlank, kBlank, kBlank, kInk}) + kCrLf;
    std::vector<Column> last(1472, kBlank);
    last.back() = {0, 0, 0x01};
    return page(top + blankLines(82) + bitImage(last) + kCrLf) + kBlankPage;
}

} // namespace

TEST_F(PreviewCli, WritesOnePngPerPage) {
    const fs::path input = write("doc.p18", twoPages());
    const Result r = run({input.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(filesInDir(), (std::vector<std::string>{"doc-1.png", "doc-2.png", "doc.p18",
                                                      "stderr.txt", "stdout.txt"}));

    const Image one = readPng(dir_ / "doc-1.png");
    ASSERT_EQ(one.width, 1472);
    ASSERT_EQ(one.height, 2016);
    int black = 0;
    for (int y = 0; y < one.height; ++y)
        for (int x = 0; x < one.width; ++x)
            black += one.black(x, y);
    EXPECT_EQ(black, 24 + 24 + 1);
    EXPECT_TRUE(one.black(0, 0));
    EXPECT_TRUE(one.black(40, 23));
    EXPECT_FALSE(one.black(39, 0));
    EXPECT_TRUE(one.black(1471, 2015));

    const Image two = readPng(dir_ / "doc-2.png");
    ASSERT_EQ(two.width, 1472);
    EXPECT_EQ(std::count_if(two.gray.begin(), two.gray.end(), [](png_byte v) { return v < 128; }),
              0);
}

TEST_F(PreviewCli, ScaleMarksACellWithAnyInk) {
    const fs::path input = write("doc.p18", twoPages());
    const Result r = run({"--scale", "5", "-o", (dir_ / "small").string(), input.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image img = readPng(dir_ / "small-1.png");
    // The last, partial cells still count: 1472 / 5 and 2016 / 5 round up.
    ASSERT_EQ(img.width, 295);
    ASSERT_EQ(img.height, 404);
    EXPECT_TRUE(img.black(0, 0));
    EXPECT_TRUE(img.black(0, 4));
    EXPECT_FALSE(img.black(0, 5));
    EXPECT_TRUE(img.black(8, 0)); // column 40
    EXPECT_FALSE(img.black(7, 0));
    EXPECT_TRUE(img.black(294, 403)); // column 1471, row 2015 from the top
}

TEST_F(PreviewCli, DecodeErrorLeavesNoPngForTheFailingPage) {
    const std::string good = twoPages();
    const fs::path input = write("bad.p18", good + kPageStart + "A");
    const Result r = run({input.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dvidot-preview: " + input.string() + ": offset " +
                         std::to_string(good.size() + 3) +
                         ": unexpected byte 0x41 (expected ESC, space or CR in a line)\n");
    EXPECT_TRUE(fs::exists(dir_ / "bad-2.png"));
    EXPECT_FALSE(fs::exists(dir_ / "bad-3.png"));
    EXPECT_FALSE(fs::exists(dir_ / "bad-3.png.part"));
}

TEST_F(PreviewCli, InfoReportsEachPageAndWritesNoPng) {
    const fs::path input = write("doc.p18", twoPages());
    const Result r = run({"--info", input.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string firstPageBytes = std::to_string(twoPages().size() - kBlankPage.size());
    EXPECT_EQ(r.out, "page 1: 84 bands, 3 segments, 2 spaces, " + firstPageBytes +
                         " bytes at offset 0, ink x 0..1471, y 0..2015 (rows 2015..0)\n"
                         "page 2: 1 band, 0 segments, 0 spaces, 8 bytes at offset " +
                         firstPageBytes + ", no ink\n" + input.string() + ": 2 pages, " +
                         std::to_string(twoPages().size()) + " bytes\n");
    EXPECT_FALSE(fs::exists(dir_ / "doc-1.png"));
}

TEST_F(PreviewCli, UsageErrorsExitTwo) {
    const std::string input = write("doc.p18", kBlankPage).string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--scale", "0", input},
        {"--scale", "x", input},
        {"--scale=65", input},
        {"--scale"},
        {"-o"},
        {"--frobnicate", input},
        {input, input},
    };
    for (const auto &args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: dvidot-preview FILE.p18"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "doc-1.png"));
}

TEST_F(PreviewCli, UnreadableFileExitsOne) {
    const Result r = run({(dir_ / "missing.p18").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.p18: No such file or directory"), std::string::npos) << r.err;
}
