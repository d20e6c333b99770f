#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

// The entry point is renamed so that this test can run it in-process.
#define main fan_main
#include "../main.cpp"
#undef main

namespace {

#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

const std::string kLine1 = "Fan 1 with speed = 3 and radius = 10 has on/off status = 1\n";
const std::string kLine2 = "Fan 2 with speed = 2 and radius = 5 has on/off status =  off \n";

// Keeps every byte written and where the stream was flushed. Flush number
// failingFlush (counting from 1) fails and sets errno to errnoOnFailure when
// that is not 0; the other flushes succeed and leave errnoOnSuccess behind,
// as a C library may when it probes a descriptor.
class RecordingBuf : public std::streambuf {
public:
    explicit RecordingBuf(int failingFlush = 0, int errnoOnFailure = 0, int errnoOnSuccess = 0)
        : failAt(failingFlush), failErrno(errnoOnFailure), okErrno(errnoOnSuccess) {}

    std::string text;
    std::vector<std::size_t> flushedAt;

protected:
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) {
            return traits_type::not_eof(ch);
        }
        text.push_back(traits_type::to_char_type(ch));
        return ch;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<std::size_t>(n));
        return n;
    }

    int sync() override {
        flushedAt.push_back(text.size());
        if (static_cast<int>(flushedAt.size()) == failAt) {
            if (failErrno != 0) {
                errno = failErrno;
            }
            return -1;
        }
        if (okErrno != 0) {
            errno = okErrno;
        }
        return 0;
    }

private:
    int failAt;
    int failErrno;
    int okErrno;
};

// Points std::cout and std::cerr at buffers for one run, and puts them back.
class ReportTest : public testing::Test {
protected:
    void TearDown() override {
        std::cout.rdbuf(savedOut);
        std::cerr.rdbuf(savedErr);
        std::cout.clear();
        std::cerr.clear();
    }

    // fan closes standard output at its end, which the test goes on writing to: its descriptor is
    // kept aside and the stream opened again on it.
    int run(RecordingBuf& out) {
        std::cout.rdbuf(&out);
        std::cerr.rdbuf(&err);
        std::fflush(stdout);
        const int saved = dup(fileno(stdout));
        const int status = fan_main();
        if (std::freopen(kNullDevice, "w", stdout) == nullptr || dup2(saved, fileno(stdout)) < 0) {
            std::abort();
        }
        close(saved);
        return status;
    }

    std::stringbuf err;

private:
    std::streambuf* savedOut = std::cout.rdbuf();
    std::streambuf* savedErr = std::cerr.rdbuf();
};

TEST_F(ReportTest, WritesBothLinesExactly) {
    RecordingBuf out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out.text, kLine1 + kLine2);
    EXPECT_EQ(out.text.size(), 121U);
    EXPECT_EQ(err.str(), "");
}

// A reader on a pipe must get the first line before the second is produced.
TEST_F(ReportTest, FlushesRightAfterEachLine) {
    RecordingBuf out;
    ASSERT_EQ(run(out), 0);
    EXPECT_EQ(out.flushedAt, (std::vector<std::size_t>{kLine1.size(), 121U}));
}

struct FailureCase {
    const char* name;
    int failAt;
    int failErrno;
    int staleErrno;  // errno at the start and after each good flush
    std::string wantOut;
    std::string wantErr;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ReportFailureTest : public ReportTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ReportFailureTest, ReportsTheWriteErrorAndFails) {
    const FailureCase& c = GetParam();
    RecordingBuf out(c.failAt, c.failErrno, c.staleErrno);
    errno = c.staleErrno;
    EXPECT_EQ(run(out), 1);
    EXPECT_EQ(out.text, c.wantOut);
    EXPECT_EQ(err.str(), c.wantErr);
}

INSTANTIATE_TEST_SUITE_P(
    ReportTest, ReportFailureTest,
    testing::Values(FailureCase{"FirstLineDeviceFull", 1, ENOSPC, 0, kLine1,
                                "fan: write error: No space left on device\n"},
                    FailureCase{"SecondLineIoError", 2, EIO, 0, kLine1 + kLine2,
                                "fan: write error: Input/output error\n"},
                    FailureCase{"NoReasonOnFirstLine", 1, 0, EACCES, kLine1, "fan: write error\n"},
                    FailureCase{"NoReasonOnSecondLine", 2, 0, ENOTTY, kLine1 + kLine2,
                                "fan: write error\n"}),
    [](const testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

}  // namespace
