// Helpers shared by the analysis tests: logs analysed from memory, a scratch
// directory that removes itself, and errors named by class and text so that
// one comparison checks both. Not thread-safe; each test owns its directory.
#pragma once

#include "Errors.h"
#include "LogAnalyzer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zkv::test {

// The lines joined with LF, as a server would write them.
inline std::string joinLines(const std::vector<std::string>& lines) {
    // Puts an LF between lines but none after the last, so {"a", "b"} gives "a\nb" and an empty
    // vector gives "".
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size()) {
            text += '\n';
        }
    }
    return text;
}

// Analyses the bytes from memory as the given log path. Errors of the analysis leave this call,
// which the tests catch with raisedBy.
inline std::unique_ptr<LogAnalyzer> analyzeText(const std::string& bytes,
                                                const std::string& inputPath = "C:\\logs\\t.log",
                                                const std::string& outputDir = "C:\\out") {
    return std::make_unique<LogAnalyzer>(LogText::fromBytes(bytes), inputPath, outputDir);
}

inline std::unique_ptr<LogAnalyzer> analyzeLines(const std::vector<std::string>& lines) {
    return analyzeText(joinLines(lines));
}

// "<class>: <text>" of what `action` raises, or "nothing raised".
template <class Action> std::string raisedBy(Action&& action) {
    try {
        action();
    } catch (const CannotFindDirException& e) {
        return std::string("CannotFindDirException: ") + e.what();
    } catch (const CannotOpenFileException& e) {
        return std::string("CannotOpenFileException: ") + e.what();
    } catch (const CannotWriteFileException& e) {
        return std::string("CannotWriteFileException: ") + e.what();
    } catch (const InvalidFileFormatException& e) {
        return std::string("InvalidFileFormatException: ") + e.what();
    } catch (const InvalidIndexException& e) {
        return std::string("InvalidIndexException: ") + e.what();
    } catch (const EventDataException& e) {
        return std::string("EventDataException: ") + e.what();
    } catch (const INEventDetailException& e) {
        return std::string("INEventDetailException: ") + e.what();
    } catch (const InvalidProductVersionException& e) {
        return std::string("InvalidProductVersionException: ") + e.what();
    } catch (const NoObservedTimeException& e) {
        return std::string("NoObservedTimeException: ") + e.what();
    } catch (const TooManyStatisticsRowsException& e) {
        return std::string("TooManyStatisticsRowsException: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "nothing raised";
}

// These are the out_of_range texts the tests expect when the checked at or withoutFirstByte is
// given a position past the end.
inline const std::string subscriptError = "out_of_range: invalid vector<T> subscript";
inline const std::string stringPositionError = "out_of_range: invalid string position";

// A fresh directory under the system's temporary folder, removed with its content.
class ScratchDir {
public:
    ScratchDir();
    // The error_code overload keeps the destructor from throwing; a removal that fails is ignored.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Copying is deleted, because two copies would both remove the same directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Binary mode writes the bytes unchanged, so CR LF and bare LF reach the file as given.
    // Returns the full path of the written file.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string target = file(name);
        std::ofstream out(target, std::ios::binary);
        out << bytes;
        return target;
    }

private:
    std::filesystem::path path_;
};

inline ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zkv-analysis-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer and creates the directory. A null result
    // throws, and in that case no path is kept.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory");
    }
    // The buffer now holds the name mkdtemp chose.
    path_ = pattern;
}

} // namespace zkv::test
