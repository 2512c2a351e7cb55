// Chromium run headless and driven through its DevTools protocol over a pipe,
// for tests of the HTML report in a real browser: open a page, collect every
// request, console message and exception it causes, size the window, and
// evaluate expressions in it; or print a page to PDF, as a reader would, and
// read the PDF's words back with poppler's pdftotext. The programs' paths come
// from the build (ZKV_CHROMIUM and ZKV_PDFTOTEXT, empty when none was found);
// the browser runs with a fresh profile and every background service off,
// since the tests' machine may have no network.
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
    // Lays the open page out for a window this wide and high, in CSS pixels;
    // `mobile` as a phone, which honours the page's viewport.
    void resize(int width, int height, bool mobile = false);
    // The value of a JavaScript expression in the page (the tests' own probe;
    // the page's policy does not bind the protocol).
    Json evaluate(const std::string& expression);
    const PageEvents& events() const { return events_; }

    // Prints `page` to `pdf` with Chromium's own --print-to-pdf, on its
    // default paper, without the header and footer it would add.
    static void printToPdf(const std::filesystem::path& page, const std::filesystem::path& pdf);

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

// A word of a PDF as pdftotext -bbox places it, in points from the page's top left.
struct PdfWord {
    double xMin = 0;
    double xMax = 0;
    std::string text;
};
struct PdfPage {
    double width = 0;
    std::vector<PdfWord> words; // in the order the PDF draws them
};

// pdftotext to read PDFs with, or nothing when the build found none.
std::optional<std::string> pdfToTextProgram();
// Every page of a PDF and its words; throws std::runtime_error when it cannot.
std::vector<PdfPage> readPdf(const std::filesystem::path& pdf);

} // namespace zkv::test
