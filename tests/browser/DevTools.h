// Chromium run headless and driven through its DevTools protocol over a pipe,
// for tests of the HTML report in a real browser: open a page, collect every
// request, console message and exception it causes, and evaluate expressions
// in it. The browser's path comes from the build (ZKV_CHROMIUM, empty when
// none was found); it runs with a fresh profile and every background service
// off, since the tests' machine may have no network.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace zkv::test {

// The protocol's JSON, just enough to read its messages.
struct Json {
    enum class Type { Null, Boolean, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // The member `key` of an object, or a null value.
    const Json& operator[](const std::string& key) const;
    static Json parse(std::string_view text); // throws std::runtime_error
};

std::string jsonString(std::string_view text);

struct PageEvents {
    std::vector<std::string> requests; // URLs the page asked for, the page itself included
    std::vector<std::string> console;  // console messages, log entries and exceptions
};

class HeadlessBrowser {
public:
    // The browser to run, or nothing when the build found none.
    static std::optional<std::string> program();

    HeadlessBrowser(); // throws std::runtime_error when it does not start
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    // Loads the file in a fresh tab and waits for its load event.
    void open(const std::filesystem::path& file);
    // The value of a JavaScript expression in the page (the tests' own probe;
    // the page's policy does not bind the protocol).
    Json evaluate(const std::string& expression);
    const PageEvents& events() const { return events_; }

private:
    Json call(const std::string& method, const std::string& params, bool inPage = true);
    void send(const std::string& message);
    Json receive(std::chrono::steady_clock::time_point deadline);
    void record(const Json& event);
    void waitForEvent(const std::string& method);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    std::string profile_;
    std::string pending_; // bytes read past the last message
    std::string session_;
    int nextId_ = 1;
    std::vector<std::string> seenEvents_;
    PageEvents events_;
};

} // namespace zkv::test
