#include "ReportStream.h"

#include "Errors.h"

#include <charconv>
#include <fstream>
#include <memory>

namespace zkv {

LineWriter::LineWriter(std::ostream& out) : out_(out) {
    buffer_.reserve(flushSize + 4096);
}

LineWriter::~LineWriter() {
    flush();
}

LineWriter& LineWriter::operator<<(std::size_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    buffer_.append(digits, result.ptr);
    return *this;
}

void LineWriter::flush() {
    if (!buffer_.empty()) {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
}

void writeReportFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
    std::ofstream file;
    // The writers buffer whole blocks themselves; the stream passes them through.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        throw CannotOpenFileException(path);
    }
    write(file);
    file.close();
    if (!file) {
        throw CannotWriteFileException(path);
    }
}

} // namespace zkv
