// A gzip log read while it is decompressed: the same bytes as decompressed
// first, final bytes that never move, progress that follows the compressed
// bytes, and a stop of the job.
#include "InflatingLog.h"

#include "AnalysisTestSupport.h"
#include "GzipFiles.h"
#include "GzipLog.h"
#include "LogAnalyzer.h"

#include <gtest/gtest.h>

namespace zkv {
namespace {

// A report log of lines that are no events, some ended by CR LF.
std::string manyLines(std::size_t bytes) {
    std::string text = "ZKV Report Log Format 3, written by zkvserv1\n";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += "NOTE line " + std::to_string(i * 7919 % 100003) + (i % 3 == 0 ? "\r\n" : "\n");
    }
    return text;
}

TEST(InflatingLog, GivesTheBytesOfTheLogDecompressedFirst) {
    const test::ScratchDir dir;
    const std::string log = manyLines(6 << 20);
    // Repetitive enough that the room grows in place past the trailer's size.
    const std::string packed = std::string(std::size_t(40) << 20, 'x') + "\n";
    const std::string cases[] = {test::gzipMember(log), test::gzipMembers(log, {1000001, 3000017}),
                                 test::gzipMember(packed) + test::gzipMember("y\n")};
    for (const std::string& gzip : cases) {
        const std::string path = dir.write("in.gz", gzip);
        const std::string expected(inflateLog(gzip, path).bytes());
        EXPECT_EQ(InflatingLog::open(path, nullptr, nullptr, false), nullptr);
        const auto inflating = InflatingLog::open(path, nullptr, nullptr, true);
        ASSERT_NE(inflating, nullptr);
        const char* const base = inflating->room().data();
        std::size_t seen = 0;
        std::uint64_t consumed = 0;
        for (std::size_t size = 1;; size *= 4) {
            const InflatingLog::Bytes coming = inflating->waitFor(size);
            EXPECT_EQ(coming.text.data(), base);
            ASSERT_GE(coming.text.size(), coming.whole ? seen : size);
            EXPECT_TRUE(coming.text == std::string_view(expected).substr(0, coming.text.size()));
            EXPECT_GE(inflating->consumedFor(coming.text.size()), consumed);
            consumed = inflating->consumedFor(coming.text.size());
            seen = coming.text.size();
            if (coming.whole) {
                break;
            }
        }
        EXPECT_EQ(inflating->consumedFor(seen), gzip.size());
        const LogText text = inflating->finish();
        EXPECT_EQ(text.bytes().data(), base);
        EXPECT_TRUE(text.bytes() == expected);
        EXPECT_TRUE(text.mayEndUnfinished());
    }
    const std::string plain = dir.write("plain.log", log);
    EXPECT_EQ(InflatingLog::open(plain, nullptr, nullptr, true), nullptr);
}

TEST(InflatingLog, AStopEndsTheJob) {
    const test::ScratchDir dir;
    const std::string path = dir.write("in.gz", test::gzipMember(manyLines(24 << 20)));
    JobControl control;
    control.setListener([&] {
        const JobProgress progress = control.progress();
        if (progress.stage == JobStage::Analysing && progress.fraction > 0.05) {
            control.requestStop();
        }
    });
    AnalysisOptions options;
    options.control = &control;
    options.inflateBesideAnalysis = true;
    EXPECT_THROW(LogAnalyzer(path, dir.path().string(), options), JobCancelledException);
    EXPECT_TRUE(control.stopSeen());
}

} // namespace
} // namespace zkv
