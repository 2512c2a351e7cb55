// The HTML report's building blocks and pages opened in headless Chromium:
// nothing is fetched, nothing is logged to the console, nothing from the log
// runs, and the page shows what it was given.
#include "DevTools.h"
#include "HtmlCharts.h"
#include "HtmlPage.h"
#include "HtmlText.h"
#include "ReportStream.h"
#include "TestFiles.h"

#include <ostream>

#include <gtest/gtest.h>

namespace zkv::test {
namespace {

#define SKIP_WITHOUT_BROWSER()                                                                     \
    if (!HeadlessBrowser::program()) {                                                             \
        GTEST_SKIP() << "no Chromium was found when the tests were configured: install Debian's "  \
                        "chromium (scripts/deps.sh installs it) to run the browser tests";         \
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
    const std::vector<ChartStep> owned = {{t, 4}, {t + 25, 6}};
    const std::vector<ChartInterval> downtime = {{t + 31, t + 35}};
    appendStepChart(html, {.start = t,
                           .end = t + 39,
                           .levels = levels,
                           .owned = owned,
                           .downtime = downtime,
                           .title = hostileName});
    const std::vector<ChartBar> bars = {{3, 1.5, 2, "01/02", hostileName},
                                        {7, 0.25, 0, "01/03", ""}};
    appendBarChart(html, bars, hostileName);
    HeatCells cells;
    cells[9].value = 2;
    cells[9].observed = true;
    cells[9].tip = hostileName;
    appendHeatMap(html, cells, hostileName);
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
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('svg').length").number, 3);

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
}

} // namespace
} // namespace zkv::test
