// The error family of the analysis: each class carries one finished message,
// composed in its constructor. Paths and names are inserted byte for byte.
// Errors about a file or a folder also keep the system's error number of the
// call that failed, for a shell that names the reason; it is not in the text.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace zkv {

// The one `what` shared by every class of the family.
class MessageText {
public:
    explicit MessageText(std::string text) : text_(std::move(text)) {}
    const char* c_str() const noexcept { return text_.c_str(); }

private:
    std::string text_;
};

#define ZKV_DECLARE_ERROR(Name, Argument)                                                          \
    class Name : public std::exception {                                                           \
    public:                                                                                        \
        explicit Name(Argument);                                                                   \
        const char* what() const noexcept override { return message_.c_str(); }                    \
                                                                                                   \
    private:                                                                                       \
        MessageText message_;                                                                      \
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
ZKV_DECLARE_ERROR(EventDataException, std::uint32_t lineNumber);
ZKV_DECLARE_ERROR(INEventDetailException, std::uint32_t lineNumber);
ZKV_DECLARE_ERROR(InvalidProductVersionException, std::uint32_t lineNumber);

#undef ZKV_DECLARE_ERROR
#undef ZKV_DECLARE_SYSTEM_ERROR

// The statistics' range, bounded by counted times (`to` excluded), holds no
// observed time: nothing in it to report.
class NoObservedTimeException : public std::exception {
public:
    NoObservedTimeException(std::optional<std::int64_t> from, std::optional<std::int64_t> to);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    MessageText message_;
};

// The system's error number that `error` carries, or 0.
int systemErrorOf(const std::exception& error) noexcept;

} // namespace zkv
