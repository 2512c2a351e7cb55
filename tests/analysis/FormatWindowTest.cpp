// A log's format is judged by its first 64 MiB however its bytes come: a longer
// log none of whose lines ending there decides is refused without reading on,
// and a character device is no log at all. The inputs here end (at 512 MiB,
// or by a job stopped far past the window), so that code reading on fails the
// test instead of filling the machine.
#include "AnalysisTestSupport.h"
#include "GzipFiles.h"
#include "InflatingLog.h"
#include "LogInput.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zkv {
namespace {

const std::string header = "ZKV Report Log Format 3, written by srv";
constexpr std::size_t window = std::size_t(64) << 20;

// Lines that decide no format, `size` bytes in all, the last ended by LF; the
// first ended by CR LF where asked.
std::string filler(std::size_t size, bool carriageReturn = false) {
    // Long lines: the window is tested line by line on many roads.
    const std::string line = "a note that names no format" + std::string(4000, '.') + "\n";
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size) {
        text += line;
    }
    if (text.size() < size) {
        text.append(size - text.size() - 1, '.').push_back('\n');
    }
    if (carriageReturn) {
        text[line.size() - 2] = '\r';
    }
    return text;
}

// Writes blocks into a FIFO from a thread of its own, as long as someone
// reads; how much was taken is counted.
class FifoWriter {
public:
    // `next(k)` is block k; empty after the last.
    FifoWriter(const std::string& path, std::function<std::string_view(std::size_t)> next) {
        std::signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        thread_ = std::thread([this, path, next] {
            // Without a reader yet, the open fails at once: tried again until
            // one comes or the test is done with it.
            int fd = -1;
            while (fd < 0 && !done_) {
                fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            if (fd < 0) {
                return;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            for (std::size_t k = 0;; ++k) {
                const std::string_view block = next(k);
                // Once the reader is gone a write fails.
                if (block.empty() || ::write(fd, block.data(), block.size()) < 0) {
                    break;
                }
                written_ += block.size();
            }
            ::close(fd);
        });
    }
    // `bytes`, in blocks of a MiB.
    FifoWriter(const std::string& path, const std::string& bytes)
        : FifoWriter(path, [&bytes](std::size_t k) {
              constexpr std::size_t block = std::size_t(1) << 20;
              return std::string_view(bytes).substr(std::min(bytes.size(), k * block), block);
          }) {}
    ~FifoWriter() {
        done_ = true;
        thread_.join();
    }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    std::size_t written() const { return written_; }

private:
    std::atomic<bool> done_ = false;
    std::atomic<std::size_t> written_ = 0;
    std::thread thread_;
};

std::string formatName(LogFormat format) {
    return format == LogFormat::ReportLog ? "a report log"
           : format == LogFormat::IsvLog  ? "an ISV log"
                                          : "no log";
}

// The format LogInput finds in the log at `path`, or what it raises.
std::string formatAt(const std::string& path, bool inflateBesideAnalysis) {
    std::string found;
    const std::string raised = test::raisedBy([&] {
        LogInput input({path}, nullptr, nullptr, inflateBesideAnalysis);
        found = formatName(input.detectFormat(nullptr));
    });
    return raised == "nothing raised" ? found : raised;
}

const std::string formatError =
    "InvalidFileFormatException: Log file format is invalid.  Only ZKV report and ISV logs are "
    "supported.  Consult the README file for more information.";

TEST(FormatWindow, JudgesTheLinesOfTheFirst64MiBOnEveryRoad) {
    const test::ScratchDir dir;
    const std::string more = filler(std::size_t(1) << 20);
    const struct {
        const char* name;
        std::string log;
        std::string format;
    } cases[] = {
        {"the deciding line's LF is the window's last byte",
         filler(window - header.size() - 1) + header + "\n" + more, "a report log"},
        {"the deciding line's LF is the first byte past the window",
         filler(window - header.size()) + header + "\n" + more, formatError},
        {"a log of exactly the window whose last line, without LF, decides",
         filler(window - header.size()) + header, "a report log"},
        {"the deciding line's LF is the first byte past the window; a CR counts",
         filler(window - header.size(), true) + header + "\n" + more, formatError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool crs = c.log.find('\r') != std::string::npos;
        const std::string gzip = test::gzipMember(c.log, 1);
        const std::string plain = dir.write("plain.log", c.log);
        const std::string packed = dir.write("packed.log.gz", gzip);
        EXPECT_EQ(formatAt(plain, false), c.format) << "a file";
        EXPECT_EQ(formatAt(packed, false), c.format) << "a gzip file decompressed first";
        EXPECT_EQ(formatAt(packed, true), c.format) << "a gzip file decompressed while analysed";
        {
            const FifoWriter writer(dir.file("plain.fifo"), c.log);
            EXPECT_EQ(formatAt(dir.file("plain.fifo"), false), c.format) << "a FIFO";
        }
        {
            const FifoWriter writer(dir.file("packed.fifo"), gzip);
            EXPECT_EQ(formatAt(dir.file("packed.fifo"), false), c.format) << "gzip data in a FIFO";
        }
        std::filesystem::remove(dir.file("plain.fifo"));
        std::filesystem::remove(dir.file("packed.fifo"));
        if (!crs) {
            // Bytes in memory hold no CR: its text is what the window reads.
            std::string found;
            const std::string raised = test::raisedBy([&] {
                LogInput input(LogText::fromBytes(c.log), "in.log");
                found = formatName(input.detectFormat(nullptr));
            });
            EXPECT_EQ(raised == "nothing raised" ? found : raised, c.format) << "bytes in memory";
        }
    }
}

// What is left of an input that never decides once it was read: a text no
// longer than the window, or what reading it raised.
std::string leftOf(const std::function<LogText()>& read) {
    std::string left;
    const std::string raised = test::raisedBy([&] {
        const LogText text = read();
        left = text.bytes().size() <= window ? "the window's lines"
                                             : std::to_string(text.bytes().size()) + " bytes";
        if (detectLogFormat(text.bytes()) != LogFormat::Unknown) {
            left += " that decide";
        }
    });
    return raised == "nothing raised" ? left : raised;
}

TEST(FormatWindow, AnInputOfNothingButZerosIsReadOnlyToItsWindow) {
    const test::ScratchDir dir;
    constexpr std::size_t endless = std::size_t(512) << 20;
    const std::string zeros(std::size_t(1) << 20, '\0');
    {
        const FifoWriter writer(dir.file("zeros.fifo"), [&](std::size_t k) {
            return k * zeros.size() < endless ? std::string_view(zeros) : std::string_view();
        });
        EXPECT_EQ(formatAt(dir.file("zeros.fifo"), false), formatError);
        EXPECT_LT(writer.written(), 2 * window) << "read on past the window";
    }

    // Gzip data of 512 MiB of zeros, half a megabyte.
    std::string gzip;
    {
        z_stream stream{};
        ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
                  Z_OK);
        std::string block(std::size_t(1) << 20, '\0');
        for (std::size_t done = 0; done < endless; done += zeros.size()) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = uInt(zeros.size());
            const int flush = done + zeros.size() < endless ? Z_NO_FLUSH : Z_FINISH;
            do {
                stream.next_out = reinterpret_cast<Bytef*>(block.data());
                stream.avail_out = uInt(block.size());
                deflate(&stream, flush);
                gzip.append(block.data(), block.size() - stream.avail_out);
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
    }
    const std::string packed = dir.write("zeros.gz", gzip);
    EXPECT_EQ(leftOf([&] { return readLines(packed); }), "the window's lines")
        << "decompressed first";
    EXPECT_EQ(leftOf([&] {
                  const auto inflating = InflatingLog::open(packed, nullptr, nullptr, true);
                  EXPECT_NE(inflating, nullptr);
                  return inflating ? inflating->finish() : LogText();
              }),
              "the window's lines")
        << "decompressed while analysed";
    {
        const FifoWriter writer(dir.file("zeros.gz.fifo"), gzip);
        EXPECT_EQ(leftOf([&] { return readLines(dir.file("zeros.gz.fifo")); }),
                  "the window's lines")
            << "gzip data in a FIFO";
    }
}

TEST(FormatWindow, ACharacterDeviceIsALogThatCannotBeOpened) {
    for (const char* device : {"/dev/zero", "/dev/urandom", "/dev/null"}) {
        SCOPED_TRACE(device);
        // Stopped far past the window, should the device be read.
        JobControl control;
        std::size_t blocks = 0;
        control.setListener([&] {
            if (++blocks == 256) {
                control.requestStop();
            }
        });
        EXPECT_EQ(test::raisedBy([&] { readLines(device, &control); }),
                  std::string("CannotOpenFileException: Unable to open file: ") + device);
    }
}

} // namespace
} // namespace zkv
