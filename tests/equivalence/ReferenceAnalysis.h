// A deliberately plain second reading of the analysis rules: every token row
// held as strings, names searched linearly, each checkout searching the rest of
// the log, tables built as text, durations printed by the date library. Slow
// and simple on purpose, so that the fast core can be compared against it.
#pragma once

#include <map>
#include <string>

namespace zkv::reference {

struct Outcome {
    std::string error;                        // the error's text, when one was raised
    std::map<std::string, std::string> files; // report suffix -> bytes, when none was
};

Outcome analyse(const std::string& bytes, const std::string& inputPath);

} // namespace zkv::reference
