/*
 * Decides which exceptions count as errors the tool reports to the user, and turns every other
 * outcome into an abort. It prints the message to stderr first, so the fuzzer records the input as
 * a crash. expectReportableOutcome in the header calls isReportable for each std::exception and
 * unexpectedError for everything else.
 */
#include "FuzzTarget.h"

#include "Errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/lexical_cast.hpp>

namespace zkv::fuzz {

void unexpectedError(const char* what) {
    std::fprintf(stderr, "unexpected error: %s\n", what);
    std::abort();
}

// Matching is by dynamic_cast, so subclasses of the listed types count as well. The list covers
// the project's own errors and Boost's conversion and date errors.
bool isReportable(const std::exception& error) {
    if (dynamic_cast<const CannotFindDirException*>(&error) ||
        dynamic_cast<const CannotOpenFileException*>(&error) ||
        dynamic_cast<const CannotWriteFileException*>(&error) ||
        dynamic_cast<const InvalidFileFormatException*>(&error) ||
        dynamic_cast<const InvalidIndexException*>(&error) ||
        dynamic_cast<const EventDataException*>(&error) ||
        dynamic_cast<const INEventDetailException*>(&error) ||
        dynamic_cast<const InvalidProductVersionException*>(&error) ||
        dynamic_cast<const boost::bad_lexical_cast*>(&error) ||
        dynamic_cast<const boost::gregorian::bad_year*>(&error) ||
        dynamic_cast<const boost::gregorian::bad_month*>(&error) ||
        dynamic_cast<const boost::gregorian::bad_day_of_month*>(&error)) {
        return true;
    }
    // Only an out_of_range with one of these two exact messages is reportable; any other
    // out_of_range aborts.
    if (dynamic_cast<const std::out_of_range*>(&error)) {
        const std::string_view text = error.what();
        return text == "invalid vector<T> subscript" || text == "invalid string position";
    }
    return false;
}

} // namespace zkv::fuzz
