/*
 * Drives a headless Chromium over its DevTools pipe, and reads PDFs back through pdftotext. The
 * constructor starts the browser so that it reads commands on fd 3 and writes replies on fd 4.
 * send writes NUL-ended messages; receive cuts NUL-ended messages out of pending_ and parses them
 * with the small JSON reader. call matches a reply to its request by id and hands every event it
 * passes over to record, which keeps only the attached session's events. resize and evaluate send
 * the session_ that open sets. printToPdf and readPdf instead run short-lived programs to their
 * end through runProgram, each browser run with its own temporary profile.
 */
#include "DevTools.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// Passed to posix_spawn so that each child inherits the test process's environment.
extern char** environ;

namespace zkv::test {
namespace {

// Bounds each runProgram, each call's wait for its reply and each waitForEvent.
constexpr std::chrono::seconds patience{60};

// The words that start the browser, before those of one use.
std::vector<std::string> browserWords(const std::string& program, const std::string& profile) {
    // Callers append their own mode words after these; the profile folder keeps the run apart from
    // any user profile.
    return {program,
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-quic",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + profile};
}

std::string makeProfile() {
    // mkdtemp replaces the trailing XXXXXX in place, so after it succeeds this string is the path
    // of the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "zkv-browser-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a browser profile folder");
    }
    return pattern;
}

// Runs a program to its end, its output and errors nowhere; one still running
// after the patience is killed. Its exit status.
int runProgram(std::vector<std::string> words) {
    // The child's stdin, stdout and stderr all go to /dev/null, so nothing it prints reaches the
    // test output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn, not posix_spawnp, so words[0] must be a path; it is not searched for in PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + words[0]);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Polls with WNOHANG every 20 ms rather than blocking, so that the deadline can be checked;
    // after SIGKILL the blocking waitpid reaps the child.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            throw std::runtime_error(words[0] + " did not end in time");
        }
        ::usleep(20000);
    }
    // A child ended by a signal gives -1; one that exits with 3 gives 3.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pdftotext's text with its references decoded again.
std::string unescapeXml(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        for (const auto& [reference, c] : {std::pair<std::string_view, char>{"&amp;", '&'},
                                           {"&lt;", '<'},
                                           {"&gt;", '>'},
                                           {"&quot;", '"'},
                                           {"&apos;", '\''}}) {
            if (text.substr(i, reference.size()) == reference) {
                out.push_back(c);
                // One less than the reference's length, since the loop's ++i takes the last step.
                i += reference.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The number in attribute `name` of the tag that starts at `tag`.
double attribute(const std::string& text, std::size_t tag, std::string_view name) {
    const std::size_t at = text.find(std::string(name) + "=\"", tag);
    if (at == std::string::npos) {
        throw std::runtime_error("pdftotext wrote no " + std::string(name));
    }
    // Skips the name, the '=' and the opening quote; strtod stops at the closing quote, so
    // width="612.000000" gives 612.
    return std::strtod(text.c_str() + at + name.size() + 2, nullptr);
}

// Recursive-descent reader over a view that must outlive it; at_ is the only state, and every
// error throws with the byte offset reached.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Picks the kind of value by its first character; anything not matched by an earlier branch is
    // read as a number.
    Json value() {
        skipSpace();
        Json result;
        const char c = peek();
        if (c == '{') {
            result.type = Json::Type::Object;
            ++at_;
            if (!take('}')) {
                do {
                    skipSpace();
                    std::string key = string();
                    skipSpace();
                    expect(':');
                    // A repeated key keeps the last value read.
                    result.members[key] = value();
                    skipSpace();
                } while (take(','));
                expect('}');
            }
        } else if (c == '[') {
            result.type = Json::Type::Array;
            ++at_;
            if (!take(']')) {
                do {
                    result.items.push_back(value());
                    skipSpace();
                } while (take(','));
                expect(']');
            }
        } else if (c == '"') {
            result.type = Json::Type::String;
            result.text = string();
        } else if (text_.substr(at_, 4) == "true" || text_.substr(at_, 5) == "false") {
            result.type = Json::Type::Boolean;
            // Only "true" starts with 't', so the first character tells the two words apart.
            result.boolean = c == 't';
            at_ += result.boolean ? 4 : 5;
        } else if (text_.substr(at_, 4) == "null") {
            // Leaves the type at its default, Null.
            at_ += 4;
        } else {
            // Takes the longest run of number characters and lets strtod read it, so "-1.5e3,"
            // yields -1500 and stops before the comma; a run of length zero means no known value
            // starts here.
            result.type = Json::Type::Number;
            const std::size_t start = at_;
            while (at_ < text_.size() &&
                   std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos) {
                ++at_;
            }
            if (start == at_) {
                fail();
            }
            result.number =
                std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
        }
        return result;
    }
    // Called after value so that trailing text other than whitespace is rejected.
    void end() {
        skipSpace();
        if (at_ != text_.size()) {
            fail();
        }
    }

private:
    [[noreturn]] void fail() const {
        throw std::runtime_error("bad JSON from the browser at " + std::to_string(at_));
    }
    // Gives '\0' at the end, so comparisons there simply fail instead of reading past the text.
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    // Skips whitespace first, so expect tolerates spaces before punctuation too.
    bool take(char c) {
        skipSpace();
        if (peek() != c) {
            return false;
        }
        ++at_;
        return true;
    }
    void expect(char c) {
        if (!take(c)) {
            fail();
        }
    }
    void skipSpace() {
        while (at_ < text_.size() &&
               std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
    }
    // Letters are lowercased with | 0x20 before conversion; "00e9" gives 0xE9, or 233.
    unsigned hex4() {
        if (at_ + 4 > text_.size()) {
            fail();
        }
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value = value * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return value;
    }
    // Encodes a code point as one to four UTF-8 bytes; 0xE9 becomes 0xC3 0xA9.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (at_ >= text_.size()) {
                fail();
            }
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            const char escaped = text_[at_++];
            switch (escaped) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'u': {
                unsigned code = hex4();
                if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
                    at_ += 2;
                    code = 0x10000 + ((code - 0xD800) << 10) + (hex4() - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default:
                out.push_back(escaped);
            }
        }
    }

    // Not owned; the parsed text must stay alive while the reader runs.
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

// A missing key, or a value that is not an object, yields a shared Null whose text is empty.
// Chains like answer["error"]["message"] therefore end in an empty value instead of throwing.
const Json& Json::operator[](const std::string& key) const {
    static const Json none;
    const auto found = members.find(key);
    return found == members.end() ? none : found->second;
}

// The whole text must be one value; end rejects anything after it.
Json Json::parse(std::string_view text) {
    JsonReader reader(text);
    Json result = reader.value();
    reader.end();
    return result;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(digits[(c >> 4) & 0xF]);
            out.push_back(digits[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

// ZKV_CHROMIUM comes from the build; an empty path, or one that is not executable, counts as no
// browser.
std::optional<std::string> HeadlessBrowser::program() {
    const std::string path = ZKV_CHROMIUM;
    if (path.empty() || ::access(path.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return path;
}

HeadlessBrowser::HeadlessBrowser() {
    const std::optional<std::string> path = program();
    if (!path) {
        throw std::runtime_error("no browser");
    }
    profile_ = makeProfile();

    int in[2];  // the browser reads commands on fd 3
    int out[2]; // and writes answers and events on fd 4
    // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies made at fds 3 and 4
    // do not carry close-on-exec, so only those survive into the browser.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, in[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], 4);
    std::vector<std::string> words = browserWords(*path, profile_);
    words.insert(words.end(), {"--remote-debugging-pipe", "about:blank"});
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps only its own ends; with the child's ends closed above, a browser that exits
    // makes read in receive return 0.
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + *path);
    }
}

HeadlessBrowser::~HeadlessBrowser() {
    // Only a browser that was started is waited for.
    if (pid_ > 0) {
        // Closing its pipe ends a browser driven by it; a stuck one is killed.
        ::close(toBrowser_);
        // Marked closed so that the loop below does not close it a second time.
        toBrowser_ = -1;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            ::usleep(20000);
        }
    }
    for (const int fd : {toBrowser_, fromBrowser_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (!profile_.empty()) {
        std::error_code ignored;
        // The error_code form keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(profile_, ignored);
    }
}

// Each message goes out with a NUL after it, which is how the pipe transport marks where a message
// ends.
void HeadlessBrowser::send(const std::string& message) {
    std::string bytes = message;
    bytes.push_back('\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(toBrowser_, bytes.data() + done, bytes.size() - done);
        // A write cut short by a signal is retried; a partial write continues from done.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw std::runtime_error("the browser stopped reading");
        }
        done += std::size_t(written);
    }
}

Json HeadlessBrowser::receive(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // A single read can bring several messages, so whole ones already in pending_ are returned
        // before anything more is read.
        const std::size_t end = pending_.find('\0');
        if (end != std::string::npos) {
            const std::string message = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return Json::parse(message);
        }
        // The remaining time, in milliseconds, becomes the poll timeout; once the deadline has
        // passed, the call throws.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw std::runtime_error("the browser did not answer in time");
        }
        pollfd wait{fromBrowser_, POLLIN, 0};
        if (::poll(&wait, 1, int(left.count())) < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        char block[65536];
        const ssize_t got = ::read(fromBrowser_, block, sizeof block);
        // A read of 0 means the browser closed its end of the pipe.
        if (got == 0) {
            throw std::runtime_error("the browser ended");
        }
        if (got > 0) {
            pending_.append(block, std::size_t(got));
        }
    }
}

// Every event of the attached session goes into seenEvents_ for waitForEvent, and four kinds
// become PageEvents lines. console.log("hi", 3) is recorded as "log: hi number": string arguments
// by value, others by type.
void HeadlessBrowser::record(const Json& event) {
    const std::string& method = event["method"].text;
    if (event["sessionId"].text != session_) {
        return; // the browser's own targets
    }
    seenEvents_.push_back(method);
    const Json& params = event["params"];
    if (method == "Network.requestWillBeSent") {
        events_.requests.push_back(params["request"]["url"].text);
    } else if (method == "Runtime.consoleAPICalled") {
        std::string text = params["type"].text + ":";
        for (const Json& arg : params["args"].items) {
            text += ' ' + (arg["type"].text == "string" ? arg["value"].text : arg["type"].text);
        }
        events_.console.push_back(text);
    } else if (method == "Runtime.exceptionThrown") {
        events_.console.push_back("exception: " + params["exceptionDetails"]["text"].text + ' ' +
                                  params["exceptionDetails"]["exception"]["description"].text);
    } else if (method == "Log.entryAdded") {
        events_.console.push_back(params["entry"]["level"].text + ": " +
                                  params["entry"]["text"].text);
    }
}

// params must already be JSON text. Ids count up from 1 for each browser. Replies with another id
// are dropped, and events that arrive before the reply are recorded, so none are lost while
// waiting.
Json HeadlessBrowser::call(const std::string& method, const std::string& params, bool inPage) {
    // For example, the message becomes {"id":3,"method":"Page.enable","params":{},"sessionId":"…"}
    // when inPage is true.
    const int id = nextId_++;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + jsonString(method) +
                          ",\"params\":" + params;
    if (inPage) {
        message += ",\"sessionId\":" + jsonString(session_);
    }
    send(message + "}");
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        Json answer = receive(deadline);
        if (answer["id"].type == Json::Type::Number && int(answer["id"].number) == id) {
            // Any error member turns the reply into an exception carrying the browser's message.
            if (answer["error"].type != Json::Type::Null) {
                throw std::runtime_error(method + " failed: " + answer["error"]["message"].text);
            }
            return answer["result"];
        }
        if (answer["method"].type == Json::Type::String) {
            record(answer);
        }
    }
}

// Returns at once if the event was already recorded, possibly while an earlier call was waiting
// for its reply.
void HeadlessBrowser::waitForEvent(const std::string& method) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::find(seenEvents_.begin(), seenEvents_.end(), method) == seenEvents_.end()) {
        const Json event = receive(deadline);
        if (event["method"].type == Json::Type::String) {
            record(event);
        }
    }
}

void HeadlessBrowser::open(const std::filesystem::path& file) {
    // Each open makes a new tab; flatten:true lets that tab's commands share this pipe, told apart
    // by sessionId.
    const Json target = call("Target.createTarget", "{\"url\":\"about:blank\"}", /*inPage=*/false);
    const Json attached =
        call("Target.attachToTarget",
             "{\"targetId\":" + jsonString(target["targetId"].text) + ",\"flatten\":true}",
             /*inPage=*/false);
    session_ = attached["sessionId"].text;
    // Cleared before the domains are enabled, so that events() and waitForEvent see only this
    // page.
    seenEvents_.clear();
    events_ = {};
    // The domains are enabled before navigating, so that the load's requests and console messages
    // are reported.
    for (const char* domain : {"Network.enable", "Runtime.enable", "Log.enable", "Page.enable"}) {
        call(domain, "{}");
    }
    const std::string url = "file://" + std::filesystem::absolute(file).string();
    call("Page.navigate", "{\"url\":" + jsonString(url) + "}");
    waitForEvent("Page.loadEventFired");
    // Whatever the load set off has had a round trip to arrive.
    evaluate("1");
}

// The scale factor is fixed at 1, so the width and height are CSS pixels.
void HeadlessBrowser::resize(int width, int height, bool mobile) {
    call("Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"deviceScaleFactor\":1,\"mobile\":" + (mobile ? "true" : "false") + "}");
    // One round trip after the override, as open does after its load.
    evaluate("1");
}

// Runs a separate, short-lived browser, not the one on the pipe, so it needs no instance.
void HeadlessBrowser::printToPdf(const std::filesystem::path& page,
                                 const std::filesystem::path& pdf) {
    const std::optional<std::string> path = program();
    if (!path) {
        throw std::runtime_error("no browser");
    }
    // Its destructor removes the temporary profile on every way out, including the throws below.
    struct Profile {
        std::string path;
        ~Profile() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } profile{makeProfile()};
    std::vector<std::string> words = browserWords(*path, profile.path);
    words.insert(words.end(), {"--print-to-pdf=" + pdf.string(), "--no-pdf-header-footer",
                               "file://" + std::filesystem::absolute(page).string()});
    const int status = runProgram(words);
    // Exit status 0 alone is not enough; the PDF must also exist.
    if (status != 0 || !std::filesystem::exists(pdf)) {
        throw std::runtime_error("the browser printed no PDF (status " + std::to_string(status) +
                                 ")");
    }
}

// ZKV_PDFTOTEXT comes from the build; an empty path, or one that is not executable, gives nothing.
std::optional<std::string> pdfToTextProgram() {
    const std::string path = ZKV_PDFTOTEXT;
    if (path.empty() || ::access(path.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return path;
}

std::vector<PdfPage> readPdf(const std::filesystem::path& pdf) {
    const std::optional<std::string> program = pdfToTextProgram();
    if (!program) {
        throw std::runtime_error("no pdftotext");
    }
    // pdftotext writes its word boxes into this HTML file next to the PDF.
    const std::string boxes = pdf.string() + ".words.html";
    if (runProgram({*program, "-raw", "-bbox", pdf.string(), boxes}) != 0) {
        throw std::runtime_error("pdftotext cannot read " + pdf.string());
    }
    std::ifstream in(boxes, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    std::vector<PdfPage> pages;
    // Visits every '<' in the text; a page tag starts a new page, and word tags before any page
    // are skipped.
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (text.compare(at, 6, "<page ") == 0) {
            pages.push_back({.width = attribute(text, at, "width"), .words = {}});
        } else if (text.compare(at, 6, "<word ") == 0 && !pages.empty()) {
            // The word's text lies between the end of its opening tag and its closing tag.
            const std::size_t start = text.find('>', at) + 1;
            const std::size_t end = text.find("</word>", start);
            pages.back().words.push_back({.xMin = attribute(text, at, "xMin"),
                                          .xMax = attribute(text, at, "xMax"),
                                          .text = unescapeXml(text.substr(start, end - start))});
        }
    }
    return pages;
}

// returnByValue makes the result come back as JSON. An expression that yields undefined has no
// value member, so the result is a null Json.
Json HeadlessBrowser::evaluate(const std::string& expression) {
    const Json result = call("Runtime.evaluate", "{\"expression\":" + jsonString(expression) +
                                                     ",\"returnByValue\":true}");
    // An exception thrown in the page appears as exceptionDetails in a successful reply, so it is
    // checked here as well.
    if (result["exceptionDetails"].type != Json::Type::Null) {
        throw std::runtime_error("the probe failed: " + expression);
    }
    return result["result"]["value"];
}

} // namespace zkv::test
