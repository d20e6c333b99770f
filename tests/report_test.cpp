#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <tuple>
#include <vector>

// The report and the error line's start, as tests/expected.txt and tests/error.txt give them.
#include "expected.h"

// The entry point is renamed so that this test brings its own; it runs the report with streams of
// its own, since the report closes the C stream it is given, and a closed FILE may not be used
// again.
#define main fan_main
#include "../main.cpp"
#undef main

namespace {

#ifdef _WIN32
const char* const kNullDevice = "NUL";
#else
const char* const kNullDevice = "/dev/null";
#endif

// The report's lines, each with its newline.
std::vector<std::string> reportLines() {
    std::vector<std::string> lines;
    std::istringstream report(kExpected);
    for (std::string line; std::getline(report, line);) {
        lines.push_back(line + '\n');
    }
    return lines;
}

// The first n lines of the report.
std::string firstLines(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += reportLines().at(i);
    }
    return text;
}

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

// Runs the report into a RecordingBuf and a C stream, and keeps what it writes
// to std::cerr.
class ReportTest : public testing::Test {
protected:
    void TearDown() override {
        std::cerr.rdbuf(savedErr);
        std::cerr.clear();
    }

    // The C stream is file, or else one on the null device.
    int run(RecordingBuf& buf, std::FILE* file = nullptr) {
        std::cerr.rdbuf(&err);
        std::ostream out(&buf);
        if (file == nullptr) {
            file = std::fopen(kNullDevice, "w");
        }
        if (file == nullptr) {
            ADD_FAILURE() << kNullDevice << ": " << std::strerror(errno);
            return -1;
        }
        const int status = report(out, file);
        // The report closes the stream only once every line is written.
        if (status != 0) {
            std::fclose(file);
        }
        return status;
    }

    std::stringbuf err;

private:
    std::streambuf* savedErr = std::cerr.rdbuf();
};

TEST_F(ReportTest, WritesTheReportExactly) {
    RecordingBuf out;
    EXPECT_EQ(run(out), 0);
    EXPECT_EQ(out.text, kExpected) << "the report of tests/expected.txt";
    EXPECT_EQ(err.str(), "");
}

// A reader on a pipe must get each line before the next is produced.
TEST_F(ReportTest, FlushesRightAfterEachLine) {
    RecordingBuf out;
    ASSERT_EQ(run(out), 0);
    std::vector<std::size_t> ends;
    for (std::size_t n = 1; n <= reportLines().size(); ++n) {
        ends.push_back(firstLines(n).size());
    }
    EXPECT_EQ(out.flushedAt, ends) << "the ends of the lines of tests/expected.txt";
}

// How a flush fails: with errno set to failErrno, or, where that is 0, with errno as staleErrno
// left it, at the start and after each good flush.
struct Failure {
    const char* name;
    int failErrno;
    int staleErrno;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

// The flush of each line in turn fails, in each way.
class ReportFailureTest : public ReportTest,
                          public testing::WithParamInterface<std::tuple<int, Failure>> {};

TEST_P(ReportFailureTest, ReportsTheWriteErrorAfterTheLinesBeforeAndFails) {
    const int line = std::get<0>(GetParam());
    const Failure& f = std::get<1>(GetParam());
    RecordingBuf out(line, f.failErrno, f.staleErrno);
    errno = f.staleErrno;
    EXPECT_EQ(run(out), 1);
    // The failed line was handed over before its flush failed.
    EXPECT_EQ(out.text, firstLines(static_cast<std::size_t>(line)));
    std::string want = kWriteError;
    if (f.failErrno != 0) {
        want = want + ": " + std::strerror(f.failErrno);
    }
    EXPECT_EQ(err.str(), want + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    ReportTest, ReportFailureTest,
    testing::Combine(testing::Range(1, static_cast<int>(reportLines().size()) + 1),
                     testing::Values(Failure{"DeviceFull", ENOSPC, 0}, Failure{"IoError", EIO, 0},
                                     Failure{"NoReason", 0, EACCES},
                                     Failure{"NoReasonAfterAProbe", 0, ENOTTY})),
    [](const testing::TestParamInfo<std::tuple<int, Failure>>& param) {
        return "Line" + std::to_string(std::get<0>(param.param)) + std::get<1>(param.param).name;
    });

#ifdef __linux__
// A C stream may keep a failed write in its error indicator alone: glibc's stdout, line-buffered on
// a terminal, reports a line as taken when the write under it fails. This buffer's flush number
// failingFlush succeeds, but fails a write of the C stream it is given, unbuffered on /dev/full.
class CStreamFailingBuf : public RecordingBuf {
public:
    CStreamFailingBuf(int failingFlush, std::FILE* cStream) : failAt(failingFlush), file(cStream) {}

protected:
    int sync() override {
        const int result = RecordingBuf::sync();
        if (static_cast<int>(flushedAt.size()) == failAt) {
            std::fputc('x', file);
        }
        return result;
    }

private:
    int failAt;
    std::FILE* file;
};

class CStreamFailureTest : public ReportTest, public testing::WithParamInterface<int> {};

TEST_P(CStreamFailureTest, ReportsAFailureThatTheCStreamAloneKeeps) {
    const int line = GetParam();
    std::FILE* const full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr) << "/dev/full: " << std::strerror(errno);
    ASSERT_EQ(std::setvbuf(full, nullptr, _IONBF, 0), 0);
    CStreamFailingBuf out(line, full);
    EXPECT_EQ(run(out, full), 1);
    EXPECT_EQ(out.text, firstLines(static_cast<std::size_t>(line)));
    EXPECT_EQ(err.str(), std::string(kWriteError) + ": " + std::strerror(ENOSPC) + "\n");
}

INSTANTIATE_TEST_SUITE_P(ReportTest, CStreamFailureTest,
                         testing::Range(1, static_cast<int>(reportLines().size()) + 1),
                         [](const testing::TestParamInfo<int>& param) {
                             return "Line" + std::to_string(param.param);
                         });
#endif

#ifdef __GLIBC__
// The C standard does not say that a failed fclose sets errno; this stream's close fails and leaves
// errno as it was, which each good flush of the report's buffer leaves as a probe of the descriptor
// may.
TEST_F(ReportTest, ReportsAFailedCloseThatGivesNoReasonWithoutOne) {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, std::size_t size) { return static_cast<ssize_t>(size); };
    io.close = [](void*) { return -1; };
    std::FILE* const file = fopencookie(nullptr, "w", io);
    ASSERT_NE(file, nullptr) << "fopencookie: " << std::strerror(errno);
    RecordingBuf buf(0, 0, ENOTTY);
    std::cerr.rdbuf(&err);
    std::ostream out(&buf);
    EXPECT_EQ(report(out, file), 1);
    EXPECT_EQ(buf.text, kExpected);
    EXPECT_EQ(err.str(), std::string(kWriteError) + "\n");
}
#endif

}  // namespace
