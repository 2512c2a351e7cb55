/*
 * Writes the fixed head and tail of the report page. appendPageStart opens the document, puts the
 * Content-Security-Policy meta first in the head, escapes the title and inlines the shared styles,
 * adding the no-data styles only when the caller asks for them. appendPageEnd closes the body and
 * the document. Callers append the whole body between the two calls.
 */
#include "HtmlPage.h"

#include "HtmlText.h"

namespace zkv {
namespace {

// Charts take their colours from these variables, so both themes and print
// change one place. Widths are relative: a phone scrolls tables, not the page,
// and their first column stays in view; headers wrap and long names break, so
// that a table's columns fit a wide screen and the printed page.
constexpr std::string_view styles = R"css(
:root{--bg:#fff;--fg:#1d2228;--muted:#5d6670;--line:#d5dae0;--panel:#f4f6f8;
--accent:#1f6fb2;--avg:#8cc1ea;--owned:#c0392b;--down:#9aa3ad;--alert:#b3261e;--alertbg:#fbe9e7}
@media (prefers-color-scheme:dark){:root{--bg:#15191d;--fg:#e3e7eb;--muted:#9aa4ae;
--line:#323a42;--panel:#1e2429;--accent:#5aa9e6;--avg:#2f5f86;--owned:#ef7a6d;--down:#56606a;
--alert:#ff8a80;--alertbg:#3a1f1d}}
*{box-sizing:border-box}
body{margin:0 auto;max-width:62rem;padding:1rem;background:var(--bg);color:var(--fg);
font:15px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif}
h1{font-size:1.45rem;margin:.2rem 0 .6rem}h2{font-size:1.2rem;margin:1.6rem 0 .5rem;
border-bottom:1px solid var(--line)}h3{font-size:1rem;margin:1rem 0 .3rem}
p,.note{color:var(--muted)}.note{font-size:.85rem}
.scroll{overflow-x:auto}
table{border-collapse:collapse;font-variant-numeric:tabular-nums;font-size:.87rem}
th,td{padding:.2rem .4rem;border-bottom:1px solid var(--line);text-align:right;white-space:nowrap}
th:first-child,td:first-child{text-align:left}
thead th{background:var(--panel);white-space:normal;vertical-align:bottom}
td:first-child{white-space:normal;overflow-wrap:anywhere;min-width:6em}#glance td:first-child{min-width:9em}td.wrap,#denied-users th:last-child{white-space:normal;text-align:left}td.when{white-space:normal}
.scroll td:first-child,.scroll th:first-child{position:sticky;left:0;background:var(--bg)}
.scroll thead th:first-child{background:var(--panel)}.scroll tr.alert td:first-child{background:var(--alertbg)}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.1rem 1rem;margin:0}
dt{color:var(--muted)}dd{margin:0;overflow-wrap:anywhere}
tr.alert td{background:var(--alertbg)}td.alert{color:var(--alert);font-weight:600}
section.product{break-inside:avoid-page}
nav a,a{color:var(--accent)}
svg.chart{display:block;width:100%;height:auto;margin:.2rem 0 .6rem}
svg text{fill:var(--muted);font-size:11px}
.axis path{stroke:var(--line);stroke-width:1;fill:none}
.area{fill:var(--accent);fill-opacity:.18}.level{fill:none;stroke:var(--accent);stroke-width:1.5}
.owned{fill:none;stroke:var(--owned);stroke-width:1.5;stroke-dasharray:5 3}
.down{fill:var(--down);fill-opacity:.35}
.peak{fill:var(--accent)}.avg{fill:var(--avg)}text.mark{fill:var(--alert);font-weight:600}
.hot{fill:var(--accent)}.cold{fill:var(--panel)}.none{fill:none;stroke:var(--line)}
.deny .hot{fill:var(--alert)}.values text{fill:var(--fg);font-size:9px}.values text.on{fill:var(--bg)}
.partial rect{stroke:var(--fg);stroke-width:.6;stroke-dasharray:2 1.5}text.partial{font-size:10px}
.key{display:inline-block;width:.8rem;height:.8rem;vertical-align:-.1rem;margin:0 .2rem 0 .6rem}
.key:first-child{margin-left:0}.level-key,.peak-key{background:var(--accent)}.avg-key{background:var(--avg)}
.owned-key{border-top:2px dashed var(--owned);height:0}.down-key{background:var(--down);opacity:.6}
.deny-key{background:var(--alert)}.partial-key{background:var(--avg);border:1px dashed var(--fg)}h4{font-size:.9rem;margin:.8rem 0 .1rem;color:var(--muted)}
@media print{body{max-width:none;font-size:11px}.scroll{overflow:visible}nav{display:none}
th,td{padding:.15rem .25rem}.scroll td:first-child,.scroll th:first-child{position:static}
tr{break-inside:avoid}h2,h3,h4{break-after:avoid-page}
tr.alert td{-webkit-print-color-adjust:exact;print-color-adjust:exact}}
)css";

// Only pages that draw it carry it: a page without stays as it was.
constexpr std::string_view noDataStyles = R"css(:root{--nodata:#d9a33a}
@media (prefers-color-scheme:dark){:root{--nodata:#8f6a22}}
.nodata{fill:var(--nodata);fill-opacity:.3}.nodata-key{background:var(--nodata);opacity:.55}
)css";

} // namespace

// Appends to `out` rather than replacing it. The caller writes the body after this and then calls
// appendPageEnd.
void appendPageStart(std::string& out, std::string_view title, PageStyles extra) {
    // The policy meta comes before the style element because a meta policy governs only what
    // follows it in the document. The inline styles are then checked against style-src
    // 'unsafe-inline'.
    out.append("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"");
    // The policy is written unescaped inside the double-quoted attribute, which is sound because
    // it holds single quotes only.
    out.append(htmlReportPolicy);
    // width=device-width keeps a phone from laying out a desktop-wide page. color-scheme light
    // dark lets the browser draw its own canvas and controls in either theme, to match the
    // prefers-color-scheme rules in the styles.
    out.append("\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<meta name=\"color-scheme\" content=\"light dark\">\n<title>");
    // The title may hold bytes from the log, such as a server name or log path, so it is escaped
    // like any other log text.
    appendHtmlText(out, title);
    out.append("</title>\n<style>");
    out.append(styles);
    // noDataStyles adds one custom property and two classes. A page that shades no missing-log
    // time leaves them out, so its style block matches a page built without the option.
    if (extra.noData) {
        out.append(noDataStyles);
    }
    out.append("</style>\n</head>\n<body>\n");
}

// Closes what appendPageStart opened. The final newline matters because writeHtmlReport splits the
// page at newlines and relies on the page ending with one.
void appendPageEnd(std::string& out) {
    out.append("</body>\n</html>\n");
}

} // namespace zkv
