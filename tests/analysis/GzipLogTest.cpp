// Gzip data read as the log it holds: every member, CRs dropped, the buffer
// grown past a trailer's size, damaged data refused whole, and the progress
// and the stop of a job while it is decompressed.
#include "GzipLog.h"

#include "AnalysisTestSupport.h"
#include "GzipFiles.h"
#include "JobControl.h"

#include <chrono>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

namespace zkv {
namespace {

using test::gzipMember;
using test::gzipMembers;
using test::raisedBy;

// Lines enough for several of the decompression's pieces, each line different.
std::string manyLines(std::size_t bytes, const char* lineEnd = "\n") {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text +=
            "12/30/2012 08:00:00 (vend) OUT: line " + std::to_string(i * 7919 % 100003) + lineEnd;
    }
    return text;
}

// A member whose header carries every optional field, as other writers make it.
std::string memberWithHeaderFields(std::string_view bytes) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    char name[] = "server.log";
    char comment[] = "rotated";
    unsigned char extra[] = {'Z', 'K', 2, 0, 1, 2};
    gz_header header{};
    header.name = reinterpret_cast<Bytef*>(name);
    header.comment = reinterpret_cast<Bytef*>(comment);
    header.extra = extra;
    header.extra_len = sizeof extra;
    header.hcrc = 1;
    deflateSetHeader(&stream, &header);
    std::string out(deflateBound(&stream, uLong(bytes.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(GzipLog, EveryMemberIsReadAsTheLogItHolds) {
    const std::string log = manyLines(3 << 20);
    const std::string crLf = manyLines(1 << 20, "\r\n");
    std::string withoutCrs = crLf;
    std::erase(withoutCrs, '\r');
    // Repetitive enough that the trailer's size is far beyond four times the
    // compressed bytes, and then the buffer must grow.
    const std::string packed(std::size_t(40) << 20, 'x');
    const struct {
        const char* name;
        std::string gzip;
        std::string log;
    } cases[] = {
        {"one member", gzipMember(log), log},
        {"three members cut inside lines", gzipMembers(log, {1000001, 2000003}), log},
        {"stored blocks, no compression", gzipMember(log, 0), log},
        {"a header with a name, a comment, extra fields and its checksum",
         memberWithHeaderFields(log), log},
        {"empty members among others", gzipMember("") + gzipMember("a\nb") + gzipMember(""),
         "a\nb"},
        {"a member of nothing", gzipMember(""), ""},
        {"trailing zeros after the last member", gzipMember(log) + std::string(512, '\0'), log},
        {"CR bytes dropped as from a plain log", gzipMembers(crLf, {12345}), withoutCrs},
        {"a small last member: its trailer says little of the whole",
         gzipMember(packed) + gzipMember("y\n"), packed + "y\n"},
    };
    const test::ScratchDir dir;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(isGzip(row.gzip));
        EXPECT_TRUE(inflateLog(row.gzip, "in.gz").bytes() == row.log);
        const LogText text = readLines(dir.write("in.gz", row.gzip));
        EXPECT_TRUE(text.bytes() == row.log);
        EXPECT_TRUE(text.mayEndUnfinished());
        EXPECT_FALSE(text.wasCut());
    }
}

TEST(GzipLog, DamagedDataIsALogThatCannotBeOpened) {
    const test::ScratchDir dir;
    const std::string path = dir.file("damaged.gz");
    const std::string expected = "CannotOpenFileException: Unable to open file: " + path;
    for (const test::DamagedGzip& row : test::damagedGzips(manyLines(100000))) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raisedBy([&] { inflateLog(row.bytes, path); }), expected);
        dir.write("damaged.gz", row.bytes);
        try {
            readLines(path);
            ADD_FAILURE() << "nothing raised";
        } catch (const DamagedCompressedLogException& error) {
            EXPECT_EQ(std::string(error.what()), "Unable to open file: " + path);
            EXPECT_EQ(systemErrorOf(error), 0);
        }
    }
}

// What a pipe gives is read first and decompressed then.
TEST(GzipLog, GzipDataFromAPipeIsDecompressed) {
    const test::ScratchDir dir;
    const std::string log = manyLines(2 << 20);
    const std::string gzip = gzipMembers(log, {77777});
    const std::string fifo = dir.file("pipe.gz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << gzip; });
    const LogText text = readLines(fifo);
    writer.join();
    EXPECT_TRUE(text.bytes() == log);
}

// Only the first decompression is undone: a gzip inside is compressed data, as
// its bytes would be in a plain file, and the format error follows.
TEST(GzipLog, ACompressedLogInsideIsTheFormatError) {
    const test::ScratchDir dir;
    const std::string path = dir.write("twice.gz", gzipMember(gzipMember(manyLines(1000))));
    EXPECT_EQ(raisedBy([&] { LogAnalyzer(path, dir.path().string()); }),
              "InvalidFileFormatException: Log file format is invalid.  Only ZKV report and ISV "
              "logs are supported.  Consult the README file for more information.");
}

TEST(GzipLog, ProgressIsTheCompressedBytesAndAStopEndsTheDecompression) {
    const test::ScratchDir dir;
    const std::string log = manyLines(40 << 20);
    const std::string gzip = gzipMember(log);
    ASSERT_GT(gzip.size(), std::size_t(3) << 20);
    const std::string path = dir.write("big.gz", gzip);
    {
        JobControl control;
        const LogText text = readLines(path, &control);
        EXPECT_TRUE(text.bytes() == log);
        EXPECT_EQ(control.progress().stage, JobStage::Reading);
        EXPECT_DOUBLE_EQ(control.progress().fraction, 1.0);
    }
    {
        // Stopped once the first megabyte is in: the rest is never decompressed.
        JobControl control;
        double stoppedAt = 0;
        control.setListener([&] {
            if (!control.stopRequested() && control.progress().fraction > 0) {
                stoppedAt = control.progress().fraction;
                control.requestStop();
            }
        });
        EXPECT_THROW(readLines(path, &control), JobCancelledException);
        EXPECT_GT(stoppedAt, 0.0);
        EXPECT_LT(stoppedAt, 0.5);
        EXPECT_TRUE(control.stopSeen());
    }
}

// A log read beside others takes its members whole: the same bytes, the same
// refusals, a member too large for its room or with a header checksum taken
// in pieces, and a stop between members or during one.
TEST(GzipLog, MembersTakenWholeReadAsInPieces) {
    const std::string log = manyLines(3 << 20);
    const std::string packed(std::size_t(40) << 20, 'x');
    const std::string cases[] = {
        gzipMember(log),
        gzipMembers(log, {1000001, 2000003}),
        memberWithHeaderFields(log),
        gzipMember("") + gzipMember("a\nb") + gzipMember(""),
        gzipMember(log) + std::string(512, '\0'),
        gzipMembers(manyLines(1 << 20, "\r\n"), {12345}),
        gzipMember(packed) + gzipMember("y\n"),
    };
    for (const std::string& gzip : cases) {
        SCOPED_TRACE(gzip.size());
        const LogText inPieces = inflateLog(gzip, "in.gz");
        EXPECT_TRUE(
            inflateLog(gzip, "in.gz", nullptr, true, nullptr, Inflation::BesideOthers).bytes() ==
            inPieces.bytes());
    }
    const test::ScratchDir dir;
    const std::string path = dir.file("damaged.gz");
    for (const test::DamagedGzip& row : test::damagedGzips(manyLines(100000))) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(raisedBy([&] {
                      inflateLog(row.bytes, path, nullptr, true, nullptr, Inflation::BesideOthers);
                  }),
                  "CannotOpenFileException: Unable to open file: " + path);
    }

    const std::string members = gzipMembers(log, {1000001, 2000003});
    JobControl whole;
    whole.beginStage(JobStage::Reading, members.size());
    EXPECT_TRUE(
        inflateLog(members, "in.gz", &whole, true, nullptr, Inflation::BesideOthers).bytes() ==
        log);
    EXPECT_DOUBLE_EQ(whole.progress().fraction, 1.0);
    JobControl stopped;
    stopped.setListener([&] { stopped.requestStop(); });
    EXPECT_THROW(inflateLog(members, "in.gz", &stopped, true, nullptr, Inflation::BesideOthers),
                 JobCancelledException);
    EXPECT_TRUE(stopped.stopSeen());

    // A stop while a large member is decompressed whole, or before it.
    const std::string large = gzipMember(manyLines(std::size_t(64) << 20), 1);
    JobControl midway;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        midway.requestStop();
    });
    EXPECT_THROW(inflateLog(large, "in.gz", &midway, true, nullptr, Inflation::BesideOthers),
                 JobCancelledException);
    stopper.join();
    EXPECT_TRUE(midway.stopSeen());
}

} // namespace
} // namespace zkv
