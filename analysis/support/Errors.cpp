/*
 * Builds the finished message of each error class in its constructor, from fixed phrases and the
 * paths, names, line numbers and counted times it is given. Helpers in the unnamed namespace join
 * a prefix with a subject or a line number, optionally followed by the log's name. Counted times
 * become text through appendDateTimeOf, which writes "mm/dd/yyyy hh:mm:ss". Errors about a
 * directory or file also store a system error number, and systemErrorOf reads it back from any
 * std::exception.
 */
#include "Errors.h"

#include "EventTime.h"

namespace zkv {
namespace {

// Reserves the joined size before appending both parts; every message that starts with a fixed
// phrase is begun here.
std::string withSubject(std::string_view prefix, std::string_view subject) {
    std::string text;
    text.reserve(prefix.size() + subject.size());
    text.append(prefix).append(subject);
    return text;
}

std::string withLine(std::string_view prefix, std::uint64_t lineNumber) {
    return withSubject(prefix, std::to_string(lineNumber));
}

std::string withLine(std::string_view prefix, std::uint64_t lineNumber, std::string_view log) {
    return withLine(prefix, lineNumber).append(" of ").append(log);
}

// Advice appended after the path by InvalidLogFileException; InvalidFileFormatException spells out
// the same sentences in its own literal.
constexpr std::string_view formatAdvice =
    "Only ZKV report and ISV logs are supported.  Consult the README file for more information.";

// Opening of the NoObservedTimeException text: both bounds give "between … and …", only a start
// gives "from … on", and any other case is phrased as "before" the end bound.
std::string rangeText(std::optional<std::int64_t> from, std::optional<std::int64_t> to) {
    std::string text = "No observed time ";
    if (from && to) {
        text += "between ";
        appendDateTimeOf(*from, text);
        text += " and ";
        appendDateTimeOf(*to, text);
    } else if (from) {
        text += "from ";
        appendDateTimeOf(*from, text);
        text += " on";
    } else {
        text += "before ";
        appendDateTimeOf(to.value_or(0), text);
    }
    return text;
}

} // namespace

// An empty directory string means none was chosen, so the text says so instead of printing an
// empty path; files below follow the same rule.
CannotFindDirException::CannotFindDirException(std::string_view directory, int systemError)
    : message_(directory.empty() ? std::string("No directory selected")
                                 : withSubject("Unable to open directory: ", directory)),
      systemError_(systemError) {}

CannotOpenFileException::CannotOpenFileException(std::string_view path, int systemError)
    : message_(path.empty() ? std::string("No file selected")
                            : withSubject("Unable to open file: ", path)),
      systemError_(systemError) {}

CannotWriteFileException::CannotWriteFileException(std::string_view path, int systemError)
    : message_(withSubject("Unable to write file: ", path)), systemError_(systemError) {}

InvalidFileFormatException::InvalidFileFormatException()
    : message_("Log file format is invalid.  Only ZKV report and ISV logs are supported.  "
               "Consult the README file for more information.") {}

// The name is wrapped in single quotes: "x" gives "No index to 'x'".
InvalidIndexException::InvalidIndexException(std::string_view name)
    : message_(withSubject("No index to '", name) + "'") {}

EventDataException::EventDataException(std::uint64_t lineNumber)
    : message_(withLine("Missing data on line ", lineNumber)), lineNumber_(lineNumber) {}

EventDataException::EventDataException(std::uint64_t lineNumber, std::string_view log)
    : message_(withLine("Missing data on line ", lineNumber, log)), lineNumber_(lineNumber) {}

INEventDetailException::INEventDetailException(std::uint64_t lineNumber)
    : message_(withLine("Unexpected IN event details on line ", lineNumber)),
      lineNumber_(lineNumber) {}

INEventDetailException::INEventDetailException(std::uint64_t lineNumber, std::string_view log)
    : message_(withLine("Unexpected IN event details on line ", lineNumber, log)),
      lineNumber_(lineNumber) {}

InvalidProductVersionException::InvalidProductVersionException(std::uint64_t lineNumber)
    : message_(withLine("Invalid product version formatting on line ", lineNumber)),
      lineNumber_(lineNumber) {}

InvalidProductVersionException::InvalidProductVersionException(std::uint64_t lineNumber,
                                                               std::string_view log)
    : message_(withLine("Invalid product version formatting on line ", lineNumber, log)),
      lineNumber_(lineNumber) {}

InvalidLogFileException::InvalidLogFileException(std::string_view path)
    : message_(
          withSubject("Log file format is invalid: ", path).append(".  ").append(formatAdvice)) {}

MixedLogFormatsException::MixedLogFormatsException(std::string_view reportLog,
                                                   std::string_view isvLog)
    : message_(withSubject("Logs of different formats: ", reportLog)
                   .append(" is a ZKV report log, ")
                   .append(isvLog)
                   .append(" an ISV debug log")) {}

MixedServersException::MixedServersException(std::string_view firstLog,
                                             std::string_view firstServer,
                                             std::string_view secondLog,
                                             std::string_view secondServer)
    : message_(withSubject("Logs of different servers: ", firstLog)
                   .append(" is of ")
                   .append(firstServer)
                   .append(", ")
                   .append(secondLog)
                   .append(" of ")
                   .append(secondServer)) {}

// The later log is named first: later "b.log" at "T1" and earlier "a.log" at "T2" read "Logs
// overlap: b.log begins at T1, before a.log ends at T2".
OverlappingLogsException::OverlappingLogsException(std::string_view earlier, std::string_view end,
                                                   std::string_view later, std::string_view begin)
    : message_(withSubject("Logs overlap: ", later)
                   .append(" begins at ")
                   .append(begin)
                   .append(", before ")
                   .append(earlier)
                   .append(" ends at ")
                   .append(end)) {}

NoObservedTimeException::NoObservedTimeException(
    std::optional<std::int64_t> from, std::optional<std::int64_t> to,
    std::optional<std::pair<std::int64_t, std::int64_t>> covered, std::size_t logs)
    : message_([&] {
          // Built in an immediately invoked lambda, so the member can be initialised from several
          // steps of assembly.
          std::string text = rangeText(from, to);
          // Plural wording only for more than one log; a count of 0 or 1 takes the singular.
          const bool several = logs > 1;
          if (covered) {
              text += several ? "; the logs cover " : "; the log covers ";
              appendDateTimeOf(covered->first, text);
              // An en dash separates the first and last dated times covered.
              text += " \u2013 ";
              appendDateTimeOf(covered->second, text);
          } else {
              text += several ? "; the logs hold no dated event" : "; the log holds no dated event";
          }
          return text;
      }()) {}

TooManyStatisticsRowsException::TooManyStatisticsRowsException(std::int64_t from, std::int64_t to,
                                                               std::string_view periodName,
                                                               std::uint64_t periods,
                                                               std::uint64_t products,
                                                               std::uint64_t limit)
    : message_([&] {
          std::string text = "The usage statistics from ";
          appendDateTimeOf(from, text);
          text += " to ";
          appendDateTimeOf(to, text);
          // With limit 1000000, 5000 periods named "hours" and 3 products, this reads "would have
          // more than 1000000 rows (5000 hours for 3 products)"; exactly one product takes the
          // singular.
          text.append(" would have more than ")
              .append(std::to_string(limit))
              .append(" rows (")
              .append(std::to_string(periods))
              .append(" ")
              .append(periodName)
              .append(" for ")
              .append(std::to_string(products))
              .append(products == 1 ? " product" : " products")
              .append("): limit the time with --from and --to, or choose a longer --period");
          return text;
      }()) {}

// Tries the three classes that store a system error, in turn. A DamagedCompressedLogException
// matches as CannotOpenFileException and gives 0, since its constructor passes no number. Any
// other exception also gives 0.
int systemErrorOf(const std::exception& error) noexcept {
    if (const auto* dir = dynamic_cast<const CannotFindDirException*>(&error)) {
        return dir->systemError();
    }
    if (const auto* open = dynamic_cast<const CannotOpenFileException*>(&error)) {
        return open->systemError();
    }
    if (const auto* write = dynamic_cast<const CannotWriteFileException*>(&error)) {
        return write->systemError();
    }
    return 0;
}

} // namespace zkv
