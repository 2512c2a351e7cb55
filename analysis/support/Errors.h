// The error family of the analysis: each class carries one finished message,
// composed in its constructor. Paths and names are inserted byte for byte.
// Errors about a file or a folder also keep the system's error number of the
// call that failed, for a shell that names the reason; it is not in the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zkv {

// The one `what` shared by every class of the family.
class MessageText {
public:
    explicit MessageText(std::string text) : text_(std::move(text)) {}
    const char* c_str() const noexcept { return text_.c_str(); }

private:
    std::string text_;
};

#define ZKV_DECLARE_ERROR(Name, ...)                                                               \
    class Name : public std::exception {                                                           \
    public:                                                                                        \
        explicit Name(__VA_ARGS__);                                                                \
        const char* what() const noexcept override { return message_.c_str(); }                    \
                                                                                                   \
    private:                                                                                       \
        MessageText message_;                                                                      \
    }

// An error about one line of the log. With several logs it names the log too,
// by the path as it was given; the number counts in that log. It has 64 bits:
// a log of more than 4 Gi lines is a log of some hundred gigabytes.
#define ZKV_DECLARE_LINE_ERROR(Name)                                                               \
    class Name : public std::exception {                                                           \
    public:                                                                                        \
        explicit Name(std::uint64_t lineNumber);                                                   \
        Name(std::uint64_t lineNumber, std::string_view log);                                      \
        const char* what() const noexcept override { return message_.c_str(); }                    \
        std::uint64_t lineNumber() const noexcept { return lineNumber_; }                          \
                                                                                                   \
    private:                                                                                       \
        MessageText message_;                                                                      \
        std::uint64_t lineNumber_;                                                                 \
    }

#define ZKV_DECLARE_SYSTEM_ERROR(Name, Argument)                                                   \
    class Name : public std::exception {                                                           \
    public:                                                                                        \
        explicit Name(Argument, int systemError = 0);                                              \
        const char* what() const noexcept override { return message_.c_str(); }                    \
        /* The errno value of the call that failed; 0 when there is none. */                       \
        int systemError() const noexcept { return systemError_; }                                  \
                                                                                                   \
    private:                                                                                       \
        MessageText message_;                                                                      \
        int systemError_;                                                                          \
    }

ZKV_DECLARE_SYSTEM_ERROR(CannotFindDirException, std::string_view directory);
ZKV_DECLARE_SYSTEM_ERROR(CannotOpenFileException, std::string_view path);
ZKV_DECLARE_SYSTEM_ERROR(CannotWriteFileException, std::string_view path);
ZKV_DECLARE_ERROR(InvalidFileFormatException, );
ZKV_DECLARE_ERROR(InvalidIndexException, std::string_view name);
ZKV_DECLARE_LINE_ERROR(EventDataException);
ZKV_DECLARE_LINE_ERROR(INEventDetailException);
ZKV_DECLARE_LINE_ERROR(InvalidProductVersionException);

// Several logs analysed as one: those the analysis refuses, each naming the
// files as they were given.
// One of several files that is no log of either format.
ZKV_DECLARE_ERROR(InvalidLogFileException, std::string_view path);
ZKV_DECLARE_ERROR(MixedLogFormatsException, std::string_view reportLog, std::string_view isvLog);
ZKV_DECLARE_ERROR(MixedServersException, std::string_view firstLog, std::string_view firstServer,
                  std::string_view secondLog, std::string_view secondServer);
// `earlier` ends at `end`, after `later` begins at `begin`: dates as the logs write them.
ZKV_DECLARE_ERROR(OverlappingLogsException, std::string_view earlier, std::string_view end,
                  std::string_view later, std::string_view begin);

#undef ZKV_DECLARE_ERROR
#undef ZKV_DECLARE_LINE_ERROR
#undef ZKV_DECLARE_SYSTEM_ERROR

// A log file of compressed data that does not decompress whole (cut short, a
// bad checksum, bytes after it that are no more of it). Its text is that of
// any log that cannot be opened; a shell that knows the type may say why.
class DamagedCompressedLogException : public CannotOpenFileException {
public:
    explicit DamagedCompressedLogException(std::string_view path) : CannotOpenFileException(path) {}
};

// The statistics' range, bounded by counted times (`to` excluded), holds no
// observed time: nothing in it to report. The text adds the counted times of
// the first and last dated events of the `logs` logs, `covered`, if any.
class NoObservedTimeException : public std::exception {
public:
    NoObservedTimeException(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                            std::optional<std::pair<std::int64_t, std::int64_t>> covered,
                            std::size_t logs);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MessageText message_;
};

// The usage statistics from `from` to `to` (counted times) would hold more
// rows than `limit`: `periods` periods (named in the plural, "hours") for each
// of `products` products. A bound no real log reaches: a date far off, or a
// year read wrong, would otherwise fill the disk with rows.
class TooManyStatisticsRowsException : public std::exception {
public:
    TooManyStatisticsRowsException(std::int64_t from, std::int64_t to, std::string_view periodName,
                                   std::uint64_t periods, std::uint64_t products,
                                   std::uint64_t limit);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MessageText message_;
};

// The system's error number that `error` carries, or 0.
int systemErrorOf(const std::exception& error) noexcept;

} // namespace zkv
