// The HTML report's building blocks and pages opened in headless Chromium:
// nothing is fetched, nothing is logged to the console, nothing from the log
// runs, the page shows what it was given, and its tables fit a wide screen, a
// phone and the printed page.
#include "CliProcess.h"
#include "DevTools.h"
#include "DurationText.h"
#include "HtmlCharts.h"
#include "HtmlPage.h"
#include "HtmlText.h"
#include "LogGenerator.h"
#include "ReportStream.h"
#include "TestFiles.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

#define SKIP_WITHOUT_BROWSER()                                                                     \
    if (!HeadlessBrowser::program()) {                                                             \
        GTEST_SKIP() << "no Chromium was found when the tests were configured: install Debian's "  \
                        "chromium (scripts/deps.sh installs it) to run the browser tests";         \
    }

#define SKIP_WITHOUT_PDF_READER()                                                                  \
    if (!pdfToTextProgram()) {                                                                     \
        GTEST_SKIP() << "no pdftotext was found when the tests were configured: install Debian's " \
                        "poppler-utils (scripts/deps.sh installs it) to run the print tests";      \
    }

// Names a hostile log might hold: markup, quotes, references, line ends,
// control bytes and bytes that are not UTF-8.
constexpr char hostileBytes[] = "<script>document.title='x'</script>\"'&amp;</svg>"
                                "<img src=x onerror=alert(1)>\x01\x1b\xff\xc3(\0!";
const std::string hostileName(hostileBytes, sizeof hostileBytes - 1);

void writePage(const fs::path& path, const std::string& html) {
    writeReportFile(path.string(), [&](std::ostream& out) { out << html; });
}

// Every element, and whether any is a script or carries an event handler.
const std::string inertProbe =
    "[...document.querySelectorAll('*')].filter(e => e.tagName.toLowerCase() === 'script' || "
    "[...e.attributes].some(a => a.name.startsWith('on'))).length";

TEST(Browser, SeesRequestsAndConsoleMessagesOfAPage) {
    SKIP_WITHOUT_BROWSER();
    const ScratchDir dir;
    const fs::path fetching = dir.path() / "fetching.html";
    writePage(fetching, "<!DOCTYPE html><title>t</title><img src=\"http://127.0.0.1:9/x.png\">");
    const fs::path scripted = dir.path() / "scripted.html";
    writePage(scripted, "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"" +
                            std::string(htmlReportPolicy) +
                            "\"><title>t</title><script>console.log(1)</script>");

    HeadlessBrowser browser;
    browser.open(fetching);
    EXPECT_EQ(browser.events().requests.size(), 2u); // the page and the image
    browser.open(scripted);
    ASSERT_EQ(browser.events().console.size(), 1u);
    EXPECT_NE(browser.events().console[0].find("Content Security Policy"), std::string::npos)
        << browser.events().console[0];
}

TEST(Browser, ChartsAndHostileNamesRenderInert) {
    SKIP_WITHOUT_BROWSER();
    std::string html;
    appendPageStart(html, hostileName);
    html += "<h1 id=\"name\" title=\"" + htmlAttribute(hostileName) + "\">" +
            htmlText(hostileName) + "</h1>\n";
    const std::int64_t t = 2'456'293 * std::int64_t(86400); // 01/01/2013 on the day count
    const std::vector<LevelBucket> levels = {{t, t + 10, 0, 3, 1},
                                             {t + 10, t + 20, 1, 1, 1},
                                             {t + 20, t + 30, 0, 7, 0},
                                             {t + 30, t + 40, 0, 0, 0}};
    const std::vector<LevelBucket> owned = {{t, t + 25, 4, 4, 4}, {t + 25, t + 40, 4, 6, 6}};
    const std::vector<ChartInterval> downtime = {{t + 31, t + 35}};
    appendStepChart(html, {.start = t,
                           .end = t + 39,
                           .levels = levels,
                           .owned = owned,
                           .downtime = downtime,
                           .title = hostileName});
    const std::vector<ChartBar> bars = {{3, 1.5, 2, "01/02", hostileName, 1, ""},
                                        {7, 0.25, 0, "01/03", "", 1, ""}};
    appendBarChart(html, bars, hostileName);
    // A partial bar alone, so that its observed time has room under it.
    const std::vector<ChartBar> partial = {{3, 1.5, 2, "01/02", "", 0.5, hostileName}};
    appendBarChart(html, partial, hostileName);
    HeatCells cells;
    cells[9].value = 2;
    cells[9].observed = true;
    cells[9].tip = hostileName;
    cells[9].text = hostileName;
    appendHeatMap(html, cells, hostileName, 0);
    appendPageEnd(html);

    const ScratchDir dir;
    const fs::path page = dir.path() / "page.html";
    writePage(page, html);
    HeadlessBrowser browser;
    browser.open(page);
    ASSERT_EQ(browser.events().requests.size(), 1u);
    EXPECT_EQ(browser.events().requests[0], "file://" + page.string());
    EXPECT_TRUE(browser.events().console.empty()) << browser.events().console[0];
    EXPECT_EQ(browser.evaluate(inertProbe).number, 0);
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('svg').length").number, 4);

    // The browser shows the bytes as the escaping says: markup as text, each
    // control byte as its picture, each byte that is not UTF-8 as U+FFFD.
    const std::string shown = std::string("<script>document.title='x'</script>\"'&amp;</svg>"
                                          "<img src=x onerror=alert(1)>") +
                              "\xE2\x90\x81\xE2\x90\x9B\xEF\xBF\xBD\xEF\xBF\xBD(\xE2\x90\x80!";
    EXPECT_EQ(browser.evaluate("document.title").text, shown);
    EXPECT_EQ(browser.evaluate("document.getElementById('name').textContent").text, shown);
    EXPECT_EQ(browser.evaluate("document.getElementById('name').title").text, shown);
    EXPECT_EQ(browser.evaluate("document.querySelector('svg.steps > title').textContent").text,
              shown);
    EXPECT_EQ(browser.evaluate("document.querySelector('svg.bars g > title').textContent").text,
              shown);
    EXPECT_EQ(
        browser.evaluate("document.querySelector('svg.heat rect.hot title').textContent").text,
        shown);
    EXPECT_EQ(browser.evaluate("document.querySelector('svg.bars text.partial').textContent").text,
              shown);
    EXPECT_EQ(browser.evaluate("document.querySelector('svg.heat .values text').textContent").text,
              shown);
}

// The page writes a name as HTML text; the browser shows it decoded again.
std::string shownName(std::string_view raw) {
    const std::string escaped = htmlText(raw);
    std::string shown;
    for (std::size_t i = 0; i < escaped.size();) {
        bool replaced = false;
        for (const auto& [reference, c] :
             {std::pair<std::string_view, char>{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}}) {
            if (std::string_view(escaped).substr(i, reference.size()) == reference) {
                shown.push_back(c);
                i += reference.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            shown.push_back(escaped[i++]);
        }
    }
    return shown;
}

using Rows = std::vector<std::vector<std::string>>;

// A report table: CR LF lines of cells split at every comma (no test name holds one).
Rows readCsv(const fs::path& path) {
    Rows rows;
    const std::string bytes = readFile(path);
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << path << " has a line without CR LF";
        if (end == std::string::npos) {
            break;
        }
        std::vector<std::string> cells;
        std::size_t from = start;
        while (true) {
            const std::size_t comma = bytes.find(',', from);
            if (comma == std::string::npos || comma > end) {
                cells.push_back(bytes.substr(from, end - from));
                break;
            }
            cells.push_back(bytes.substr(from, comma - from));
            from = comma + 1;
        }
        rows.push_back(std::move(cells));
        start = end + 2;
    }
    return rows;
}

std::int64_t secondsOf(const std::string& duration) {
    const std::size_t first = duration.find(':');
    return std::stoll(duration.substr(0, first)) * 3600 +
           std::stoll(duration.substr(first + 1, 2)) * 60 + std::stoll(duration.substr(first + 4));
}

// HH:MM:SS, and from a day on also in days with one decimal, as the page writes it.
std::string longDuration(std::int64_t seconds) {
    std::string text = durationText(seconds);
    if (seconds >= 86400) {
        const std::int64_t tenths = (seconds * 20 + 86400) / (2 * 86400);
        text += " (" + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10) + " days)";
    }
    return text;
}

// A probe's value that the page hands back as JSON text.
Json probe(HeadlessBrowser& browser, const std::string& expression) {
    return Json::parse(browser.evaluate("JSON.stringify(" + expression + ")").text);
}

std::vector<std::string> texts(const Json& array) {
    std::vector<std::string> out;
    for (const Json& item : array.items) {
        out.push_back(item.text);
    }
    return out;
}

struct PageCase {
    const char* name;
    fs::path log;
    std::vector<std::string> options{};
    std::int64_t periodSeconds = 86400; // the nominal length of the case's periods
};

const fs::path examplesDir = ZKV_EXAMPLES_DIR;
const fs::path casesDir = ZKV_BROWSER_CASES_DIR;

const PageCase pageCases[] = {
    {"ExampleReportLog", examplesDir / "report.log"},
    {"ExampleReportLogByHour", examplesDir / "report.log", {"--period", "hour"}, 3600},
    {"ExampleIsvLog", examplesDir / "isv.log"},
    {"ExampleIsvLogByWeek",
     examplesDir / "isv.log",
     {"--period", "week", "--denial-window", "0"},
     7 * 86400},
    {"HostileNames", casesDir / "hostile" / "server.log"},
};

void PrintTo(const PageCase& page, std::ostream* out) {
    *out << page.name;
}

class ReportPage : public testing::TestWithParam<PageCase> {};

// The page of a log, written by the command-line tool, opened in the browser:
// it fetches and logs nothing, runs nothing, and every figure it shows is the
// statistics reports' own, cell for cell.
TEST_P(ReportPage, RendersInertAndShowsTheStatisticsReports) {
    SKIP_WITHOUT_BROWSER();
    const PageCase& row = GetParam();
    const ScratchDir work;
    fs::copy_file(row.log, work.path() / "server.log");
    fs::create_directory(work.path() / "out");
    std::vector<std::string> args = {"--html", "--quiet"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.insert(args.end(), {"server.log", "out"});
    const CliRun run = runCli(work.path(), args);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path out = work.path() / "out";
    const fs::path page = out / "server_Report.html";

    HeadlessBrowser browser;
    browser.open(page);
    ASSERT_EQ(browser.events().requests, std::vector<std::string>{"file://" + page.string()});
    EXPECT_TRUE(browser.events().console.empty()) << browser.events().console[0];
    EXPECT_EQ(browser.evaluate(inertProbe).number, 0);

    const Rows usage = readCsv(out / "server_UsageStatistics.csv");
    const Rows concurrency = readCsv(out / "server_Concurrency.csv");
    const Rows denials = readCsv(out / "server_Denials.csv");
    ASSERT_FALSE(usage.empty());
    const bool reportLog =
        usage[0].size() == 13 && !usage.empty() && (usage.size() == 1 || !usage[1][2].empty());

    // At a glance: whole-log figures are the periods' summed up (peaks and
    // owned counts their highest), the covering licenses those of the
    // concurrency table.
    struct Totals {
        std::uint64_t owned = 0, peak = 0, capacity = 0, checkouts = 0, usersMax = 0, usersSum = 0,
                      denials = 0, trueDenials = 0;
        std::int64_t observed = 0;
    };
    std::vector<std::string> products;
    std::map<std::string, Totals> totals;
    std::map<std::string, std::set<std::string>> tips; // expected bar tips per product
    for (std::size_t i = 1; i < usage.size(); ++i) {
        const std::vector<std::string>& cells = usage[i];
        ASSERT_EQ(cells.size(), 13u);
        if (!totals.contains(cells[1])) {
            products.push_back(cells[1]);
        }
        Totals& total = totals[cells[1]];
        if (reportLog) {
            total.owned = std::max<std::uint64_t>(total.owned, std::stoull(cells[2]));
            total.capacity += std::uint64_t(secondsOf(cells[7]));
        }
        total.peak = std::max<std::uint64_t>(total.peak, std::stoull(cells[3]));
        total.observed += secondsOf(cells[8]);
        total.checkouts += std::stoull(cells[9]);
        total.usersMax = std::max<std::uint64_t>(total.usersMax, std::stoull(cells[10]));
        total.usersSum += std::stoull(cells[10]);
        total.denials += std::stoull(cells[11]);
        total.trueDenials += std::stoull(cells[12]);
        // A period observed for less than its length is partial, and its tip says so.
        const std::int64_t observed = secondsOf(cells[8]);
        tips[cells[1]].insert(cells[0] + ": peak " + cells[3] + ", average " + cells[5] +
                              ", true denials " + cells[12] +
                              (observed < row.periodSeconds
                                   ? "; partial: " + longDuration(observed) + " observed of " +
                                         longDuration(row.periodSeconds)
                                   : ""));
    }
    const auto covering = [&](const std::string& product, std::int64_t percent) {
        std::uint64_t below = 0;
        for (std::size_t i = 1; i < concurrency.size(); ++i) {
            if (concurrency[i][0] != product) {
                continue;
            }
            if (secondsOf(concurrency[i][2]) * 100 <= totals[product].observed * percent) {
                return below;
            }
            below = std::stoull(concurrency[i][1]);
        }
        return below;
    };

    const Json glance = probe(browser, "[...document.querySelectorAll('#glance tr')].map(r => "
                                       "[...r.cells].map(c => c.textContent))");
    ASSERT_EQ(glance.items.size(), products.size() + 1);
    const std::vector<std::string> header = texts(glance.items[0]);
    const auto column = [&](const std::string& name) {
        const auto found = std::find(header.begin(), header.end(), name);
        EXPECT_NE(found, header.end()) << name;
        return std::size_t(found - header.begin());
    };
    for (std::size_t p = 0; p < products.size(); ++p) {
        SCOPED_TRACE(products[p]);
        const std::vector<std::string> cells = texts(glance.items[p + 1]);
        const Totals& total = totals[products[p]];
        EXPECT_EQ(cells[column("Product")], shownName(products[p]));
        EXPECT_EQ(cells[column("Peak in use")], std::to_string(total.peak));
        if (reportLog) {
            EXPECT_EQ(cells[column("Owned")], std::to_string(total.owned));
            EXPECT_EQ(cells[column("Time at capacity")],
                      durationText(std::int64_t(total.capacity)));
        }
        EXPECT_EQ(cells[column("95\u00a0% covered by")], std::to_string(covering(products[p], 5)));
        EXPECT_EQ(cells[column("99\u00a0% covered by")], std::to_string(covering(products[p], 1)));
        EXPECT_EQ(cells[column("Checkouts")], std::to_string(total.checkouts));
        const std::uint64_t users = std::stoull(cells[column("Users")]);
        EXPECT_LE(total.usersMax, users);
        EXPECT_LE(users, total.usersSum);
        EXPECT_EQ(cells[column("Denials")], std::to_string(total.denials));
        EXPECT_EQ(cells[column("True denials")], std::to_string(total.trueDenials));
    }

    // Per product: one bar per period, whose tip holds the period's row.
    const Json sections =
        probe(browser, "[...document.querySelectorAll('section.product')].map(s => "
                       "[s.querySelector('h3').textContent, ...[...s.querySelectorAll('svg.bars g "
                       "> title')].map(t => t.textContent)])");
    ASSERT_EQ(sections.items.size(), products.size());
    for (std::size_t p = 0; p < products.size(); ++p) {
        std::vector<std::string> shown = texts(sections.items[p]);
        EXPECT_EQ(shown[0], shownName(products[p]));
        shown.erase(shown.begin());
        EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), tips[products[p]]);
    }

    // People: the users with true denials, the denials report's rows summed per user.
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> denied;
    for (std::size_t i = 1; i < denials.size(); ++i) {
        auto& [all, lost] = denied[denials[i][1]];
        all += std::stoull(denials[i][2]);
        lost += std::stoull(denials[i][3]);
    }
    std::set<std::vector<std::string>> expectedDenied;
    for (const auto& [user, counts] : denied) {
        if (counts.second > 0) {
            expectedDenied.insert(
                {shownName(user), std::to_string(counts.second), std::to_string(counts.first)});
        }
    }
    const Json deniedRows = probe(browser, "[...document.querySelectorAll('#denied-users tbody "
                                           "tr')].map(r => [...r.cells].slice(0, 3).map(c => "
                                           "c.textContent))");
    std::set<std::vector<std::string>> shownDenied;
    for (const Json& item : deniedRows.items) {
        shownDenied.insert(texts(item));
    }
    EXPECT_EQ(shownDenied, expectedDenied);

    // The header's observed time is the periods' summed.
    if (!products.empty()) {
        const std::string observed =
            browser
                .evaluate("[...document.querySelectorAll('dt')].find(d => d.textContent === "
                          "'Observed time').nextElementSibling.textContent")
                .text;
        EXPECT_EQ(observed.substr(0, observed.find(' ')),
                  durationText(totals[products[0]].observed));
    }
}

// The page of rotated logs with one missing between them, written by the
// command-line tool: the header gives downtime and no data apart, and each
// chart shades them in colours of their own, as their keys show them.
TEST(Browser, AMissingLogIsShadedApartFromDowntime) {
    SKIP_WITHOUT_BROWSER();
    const ScratchDir work;
    for (const char* name : {"lic.log.2", "lic.log.1", "lic.log"}) {
        fs::copy_file(fs::path(ZKV_HTML_CASES_DIR) / "missing_log" / name, work.path() / name);
    }
    fs::create_directory(work.path() / "out");
    const CliRun run = runCli(work.path(), {"--html", "--quiet", "--name", "server", "lic.log",
                                            "lic.log.1", "lic.log.2", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "zkvlogreader-cli: no log covers 03/05/2024 01:00:00 \u2013 03/06/2024 "
                       "00:00:00 (23:00:00): it counts as not observed\n");
    const fs::path page = work.path() / "out" / "server_Report.html";

    HeadlessBrowser browser;
    browser.open(page);
    ASSERT_EQ(browser.events().requests, std::vector<std::string>{"file://" + page.string()});
    EXPECT_TRUE(browser.events().console.empty()) << browser.events().console[0];
    EXPECT_EQ(browser.evaluate(inertProbe).number, 0);
    const auto item = [&](const std::string& term) {
        return browser
            .evaluate("[...document.querySelectorAll('dt')].find(d => d.textContent === '" + term +
                      "').nextElementSibling.textContent")
            .text;
    };
    EXPECT_EQ(item("Downtime"), "00:30:00");
    EXPECT_EQ(item("No data"), "23:00:00, no log covers it");

    // One shading of each kind, drawn, each in its own colour, as its key.
    const Json shades =
        probe(browser, "['rect.down', 'rect.nodata', '.down-key', '.nodata-key'].map(s => "
                       "[...document.querySelectorAll(s)].map(e => { const c = getComputedStyle(e);"
                       " const r = e.getBoundingClientRect(); return [s.startsWith('rect') ? "
                       "c.fill : c.backgroundColor, r.width > 0 && r.height > 0]; }))");
    ASSERT_EQ(shades.items.size(), 4u);
    for (const Json& kind : shades.items) {
        ASSERT_EQ(kind.items.size(), 1u);
        EXPECT_TRUE(kind.items[0].items[1].boolean);
    }
    const std::string down = shades.items[0].items[0].items[0].text;
    const std::string noData = shades.items[1].items[0].items[0].text;
    EXPECT_NE(down, noData);
    EXPECT_EQ(shades.items[2].items[0].items[0].text, down);
    EXPECT_EQ(shades.items[3].items[0].items[0].text, noData);
}

INSTANTIATE_TEST_SUITE_P(Logs, ReportPage, testing::ValuesIn(pageCases),
                         [](const testing::TestParamInfo<PageCase>& param) {
                             return std::string(param.param.name);
                         });

// Page layout: a busy server's days (a generated log, the widest figures the
// tests have), the examples and the hostile names, each laid out for a wide
// screen, a phone and paper.
struct LayoutCase {
    const char* name;
    fs::path log; // none: generated as below
    bench::LogOptions generated{};
};

const LayoutCase layoutCases[] = {
    {"BusyReportLog", {}, {.format = bench::GeneratedFormat::ReportLog, .targetBytes = 20'000'000}},
    {"BusyIsvLog", {}, {.format = bench::GeneratedFormat::IsvLog, .targetBytes = 8'000'000}},
    {"ExampleReportLog", examplesDir / "report.log"},
    {"HostileNames", casesDir / "hostile" / "server.log"},
};

void PrintTo(const LayoutCase& page, std::ostream* out) {
    *out << page.name;
}

// Text as compared here: no-break spaces as spaces, runs of white space as one.
std::string plainText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool noBreak = text.substr(i, 2) == "\xC2\xA0";
        const bool space = noBreak || text[i] == ' ' || text[i] == '\n';
        if (noBreak) {
            ++i;
        }
        if (!space) {
            out.push_back(text[i]);
        } else if (!out.empty() && out.back() != ' ') {
            out.push_back(' ');
        }
    }
    return out;
}

class PageLayout : public testing::TestWithParam<LayoutCase> {
protected:
    // The page of the case's log as the command-line tool writes it.
    fs::path writePageOf(const ScratchDir& work) {
        const LayoutCase& row = GetParam();
        if (row.log.empty()) {
            writeFile(work.path() / "server.log", bench::generateLog(row.generated));
        } else {
            fs::copy_file(row.log, work.path() / "server.log");
        }
        fs::create_directory(work.path() / "out");
        const CliRun run = runCli(work.path(), {"--html", "--quiet", "server.log", "out"});
        EXPECT_EQ(run.status, 0) << run.err;
        return work.path() / "out" / "server_Report.html";
    }
};

// At 1280 px every table shows all its columns without scrolling, nor does
// the page scroll sideways.
TEST_P(PageLayout, ShowsEveryColumnOnAWideScreen) {
    SKIP_WITHOUT_BROWSER();
    const ScratchDir work;
    const fs::path page = writePageOf(work);
    HeadlessBrowser browser;
    browser.open(page);
    browser.resize(1280, 900);
    const Json cut = probe(browser, R"js([...document.querySelectorAll('table')].flatMap(t => {
        const box = t.parentElement.getBoundingClientRect();
        return [...t.rows[0].cells].filter(c => {
            const r = c.getBoundingClientRect();
            return r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.right > innerWidth;
        }).map(c => t.id + ': ' + c.textContent);
    }))js");
    EXPECT_EQ(texts(cut), std::vector<std::string>{});
    EXPECT_EQ(browser
                  .evaluate("[...document.querySelectorAll('.scroll')].filter(s => "
                            "s.scrollWidth > s.clientWidth).length")
                  .number,
              0);
    EXPECT_LE(browser.evaluate("document.documentElement.scrollWidth").number, 1280);
    EXPECT_GE(browser.evaluate("document.querySelectorAll('#glance th').length").number, 9);
}

// On a phone the tables scroll, not the page, and the first column, the
// product's or the user's, stays in view however far they scroll.
TEST_P(PageLayout, KeepsTheFirstColumnInViewOnAPhone) {
    SKIP_WITHOUT_BROWSER();
    const ScratchDir work;
    const fs::path page = writePageOf(work);
    HeadlessBrowser browser;
    browser.open(page);
    browser.resize(360, 780, /*mobile=*/true);
    EXPECT_LE(browser.evaluate("document.documentElement.scrollWidth").number, 360);
    const Json tables = probe(browser, R"js([...document.querySelectorAll('.scroll')].map(s => {
        s.scrollLeft = s.scrollWidth;
        const box = s.getBoundingClientRect();
        const rows = [...s.querySelectorAll('tr')];
        const last = rows[0].cells[rows[0].cells.length - 1].getBoundingClientRect();
        return [s.querySelector('table').id, s.scrollLeft,
                Math.max(...rows.map(r => Math.abs(r.cells[0].getBoundingClientRect().left -
                                                   box.left))),
                last.right - box.right];
    }))js");
    ASSERT_FALSE(tables.items.empty());
    for (const Json& table : tables.items) {
        SCOPED_TRACE(table.items[0].text);
        if (table.items[0].text == "glance") {
            EXPECT_GT(table.items[1].number, 0) << "the table is narrow enough not to scroll";
        }
        EXPECT_LE(table.items[2].number, 0.5) << "the first column scrolled away";
        EXPECT_LE(table.items[3].number, 0.5) << "the last column is out of reach";
    }
}

// Each heat map carries its scale, with values as text, and writes the value
// of every coloured cell in it: nothing is told by colour alone.
TEST_P(PageLayout, WritesTheHeatMapsValuesAndScales) {
    SKIP_WITHOUT_BROWSER();
    const ScratchDir work;
    const fs::path page = writePageOf(work);
    HeadlessBrowser browser;
    browser.open(page);
    const Json maps = probe(browser, R"js([...document.querySelectorAll('svg.heat')].map(m => [
        m.querySelectorAll(':scope > rect.hot').length,
        [...m.querySelectorAll('.values text')].map(t => t.textContent),
        [...m.querySelectorAll('.scale text')].map(t => t.textContent)]))js");
    const double sections = browser
                                .evaluate("document.querySelectorAll('section.product').length "
                                          "- document.querySelectorAll('section.product > "
                                          "p:not(.note)').length")
                                .number;
    EXPECT_GE(double(maps.items.size()), sections);
    ASSERT_FALSE(maps.items.empty());
    for (std::size_t m = 0; m < maps.items.size(); ++m) {
        SCOPED_TRACE("heat map " + std::to_string(m + 1));
        const Json& map = maps.items[m];
        const std::vector<std::string> values = texts(map.items[1]);
        const std::vector<std::string> scale = texts(map.items[2]);
        EXPECT_EQ(double(values.size()), map.items[0].number);
        ASSERT_GE(scale.size(), 2u);
        EXPECT_EQ(scale[0], "not observed");
        EXPECT_TRUE(scale[1] == "0" || scale[1] == "0.0") << scale[1];
        if (!values.empty()) {
            // The scale rises to the highest value written in the map.
            const auto highest = std::max_element(values.begin(), values.end(),
                                                  [](const std::string& a, const std::string& b) {
                                                      return std::stod(a) < std::stod(b);
                                                  });
            EXPECT_EQ(scale.back(), *highest);
            for (std::size_t i = 2; i < scale.size(); ++i) {
                EXPECT_LT(std::stod(scale[i - 1]), std::stod(scale[i]));
            }
        }
    }
}

// Printed by Chromium to PDF: no word runs off its page, "At a glance" has
// every column's header on the first page, the products of the most denied
// users are printed, and a product's charts take a page.
TEST_P(PageLayout, PrintsEveryColumn) {
    SKIP_WITHOUT_BROWSER();
    SKIP_WITHOUT_PDF_READER();
    const ScratchDir work;
    const fs::path page = writePageOf(work);
    HeadlessBrowser browser;
    browser.open(page);
    const std::vector<std::string> headers = texts(
        probe(browser, "[...document.querySelectorAll('#glance th')].map(c => c.textContent)"));
    const std::vector<std::string> deniedHeaders = texts(probe(
        browser, "[...document.querySelectorAll('#denied-users th')].map(c => c.textContent)"));
    const std::vector<std::string> deniedProducts =
        texts(probe(browser, "[...document.querySelectorAll('#denied-users td:last-child')].map(c "
                             "=> c.textContent)"));
    const double sections =
        browser.evaluate("document.querySelectorAll('section.product').length").number;
    ASSERT_GE(headers.size(), 9u);

    const fs::path pdf = work.path() / "page.pdf";
    HeadlessBrowser::printToPdf(page, pdf);
    const std::vector<PdfPage> pages = readPdf(pdf);
    ASSERT_FALSE(pages.empty());
    // A product's charts fit one page; the header, the glance and the people a few more.
    EXPECT_LE(double(pages.size()), sections + 6);
    std::vector<std::string> pageTexts;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        std::string words;
        for (const PdfWord& word : pages[p].words) {
            EXPECT_GE(word.xMin, 0) << "page " << p + 1 << ": " << word.text;
            EXPECT_LE(word.xMax, pages[p].width) << "page " << p + 1 << ": " << word.text;
            words += word.text + ' ';
        }
        pageTexts.push_back(plainText(words));
    }
    std::string all;
    for (const std::string& text : pageTexts) {
        all += text + ' ';
    }
    for (const std::string& header : headers) {
        EXPECT_NE(pageTexts[0].find(' ' + plainText(header) + ' '), std::string::npos)
            << "\"" << header << "\" is not printed on the first page";
    }
    for (const std::string& header : deniedHeaders) {
        EXPECT_NE(all.find(plainText(header)), std::string::npos) << header;
    }
    for (const std::string& products : deniedProducts) {
        // Each product of the list, as the PDF's words give them.
        std::size_t start = 0;
        while (start < products.size()) {
            const std::size_t end = std::min(products.find(", ", start), products.size());
            const std::string product = products.substr(start, end - start);
            EXPECT_NE(all.find(plainText(product)), std::string::npos) << product;
            start = end + 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, PageLayout, testing::ValuesIn(layoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace zkv::test
