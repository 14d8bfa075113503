// Warnings, fatal errors, the log file and the page counters.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/diag.h"
#include "driver/log.h"
#include "driver/settings.h"
#include "support/harness.h"

namespace {

// Checks, byte for byte, what warnings, fatal errors, open traces and the page counter line send
// to the console, and what of it reaches the log file. The tests set globals such as counters,
// logname and settings, call the message functions and compare the captured text. Those globals
// outlive a test, so they are reset before and after it. TearDown closes the log while the working
// directory that holds it still exists.
class Diag : public ::testing::Test {
  protected:
    void SetUp() override {
        resetdiag();
        setdefaults();
        progname = "dvidot";
    }
    void TearDown() override {
        closelog();
        resetdiag();
    }
    std::string shown() { return con.text(); }
    support::workdir dir;
    harness::consolecapture con;
};

TEST_F(Diag, PageCountersShowUpToLastNonZero) {
    EXPECT_STREQ(pagecounters(), "0");
    counters[0] = 1;
    EXPECT_STREQ(pagecounters(), "1");
    counters[0] = 5;
    counters[2] = 3;
    EXPECT_STREQ(pagecounters(), "5.0.3");
    counters[0] = -2;
    counters[2] = 0;
    // The smallest 32-bit int, written as a difference because 2147483648 does not fit an int. A
    // non-zero last counter brings out all ten, zeros included.
    counters[9] = -2147483647 - 1;
    EXPECT_STREQ(pagecounters(), "-2.0.0.0.0.0.0.0.0.-2147483648");
}

TEST_F(Diag, WarningBeforeAnyFileHasNoCounterLineAndNoLog) {
    warnmsg("careful");
    EXPECT_EQ(shown(), "\r\ncareful\r\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Diag, FirstWarningCreatesTheLog) {
    logname = "paper.err";
    counters[0] = 7;
    warnmsg("one");
    warnmsg("two");
    EXPECT_EQ(shown(), "[Log file [paper.err] created]\r\n"
                       "\r\none\r\nCurrent TeX page counters: [7]\r\n"
                       "\r\ntwo\r\nCurrent TeX page counters: [7]\r\n");
    // Closed before it is read, so that no text is still waiting in a buffer. The creation notice
    // goes to the console alone.
    closelog();
    EXPECT_EQ(support::readtext("paper.err"), "\r\none\r\nCurrent TeX page counters: [7]\r\n"
                                              "\r\ntwo\r\nCurrent TeX page counters: [7]\r\n");
}

TEST_F(Diag, FatalReplaysTheLog) {
    logname = "paper.err";
    warnmsg("before");
    EXPECT_THROW(fatalmsg("broken"), fatal_exit);
    EXPECT_EQ(fatalflag, 1);
    // fatalmsg throws instead of ending the process, so the log can be replayed here; its text
    // follows the blank line that ends the fatal message.
    replaylog();
    const std::string logged = "\r\nbefore\r\nCurrent TeX page counters: [0]\r\n"
                               "\r\ndvidot: FATAL--broken\r\nCurrent TeX page counters: [0]\r\n";
    EXPECT_EQ(shown(), "[Log file [paper.err] created]\r\n"
                       "\r\nbefore\r\nCurrent TeX page counters: [0]\r\n"
                       "\r\ndvidot: FATAL--broken\r\nCurrent TeX page counters: [0]\r\n\r\n" +
                           logged);
    EXPECT_EQ(support::readtext("paper.err"), logged);
}

TEST_F(Diag, WithoutLoggingNoFileButCounterLine) {
    // With logname set the warning still gets its counter line, though nothing is logged.
    settings.logging = false;
    logname = "paper.err";
    warnmsg("w");
    EXPECT_EQ(shown(), "\r\nw\r\nCurrent TeX page counters: [0]\r\n");
    EXPECT_FALSE(std::filesystem::exists("paper.err"));
}

TEST_F(Diag, UncreatableLogTurnsWarningFatal) {
    logname = "no/such/dir/paper.err";
    // The text w is lost: the failed creation is reported by itself and then as the fatal error.
    EXPECT_THROW(warnmsg("w"), fatal_exit);
    EXPECT_EQ(shown(), "Cannot open log file [no/such/dir/paper.err]\r\n"
                       "\r\ndvidot: FATAL--Cannot open log file [no/such/dir/paper.err]\r\n"
                       "Current TeX page counters: [0]\r\n\r\n");
}

TEST_F(Diag, OpenTrace) {
    settings.tracebits = TRACE_OPENOK | TRACE_OPENFAIL;
    int dummy = 0;
    opentrace(&dummy, "paper.dvi", "rb");
    opentrace(nullptr, "x.pk", "rb");
    // With the failure bit gone, the null pointer for y.pk leaves no line.
    settings.tracebits = TRACE_OPENOK;
    opentrace(nullptr, "y.pk", "rb");
    EXPECT_EQ(shown(), "%Open [paper.dvi] mode [rb]--[OK]\r\n%Open [x.pk] mode [rb]--[FAILED]\r\n");
}

// The console as standard error is: unbuffered, so that each call of the
// stream is one write; the writes are recorded one by one.
struct writelog {
    std::vector<std::string> writes;
    static ssize_t record(void *self, const char *p, size_t n) {
        static_cast<writelog *>(self)->writes.emplace_back(p, n);
        // A count below n would be taken as a write error on the stream.
        return static_cast<ssize_t>(n);
    }
};

TEST_F(Diag, EachMessageIsOneWrite) {
    writelog rec;
    cookie_io_functions_t io = {};
    io.write = writelog::record;
    FILE *f = fopencookie(&rec, "w", io);
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    FILE *saved = console;
    console = f;
    logname = "paper.err";
    counters[0] = 3;
    warnmsg("careful");
    EXPECT_THROW(fatalmsg("broken"), fatal_exit);
    conline("line");
    // Put back before f is closed, so that console does not point at a closed stream.
    console = saved;
    std::fclose(f);
    const std::vector<std::string> want = {
        "[Log file [paper.err] created]\r\n", "\r\ncareful\r\nCurrent TeX page counters: [3]\r\n",
        "\r\ndvidot: FATAL--broken\r\nCurrent TeX page counters: [3]\r\n\r\n", "line\r\n"};
    EXPECT_EQ(rec.writes, want);
}

TEST_F(Diag, LongMessagesAreBounded) {
    std::string big(5000, 'x');
    // 5000 letters and two brackets overfill the buffer; the text is cut to leave room for the
    // final null.
    const char *m = fmtmsg("[%s]", big.c_str());
    EXPECT_EQ(std::string(m).size(), static_cast<size_t>(MSGBUFSIZE - 1));
}

} // namespace
