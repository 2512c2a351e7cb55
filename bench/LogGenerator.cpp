#include "LogGenerator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zkv::bench {
namespace {

// splitmix64 with a multiply-shift range: the standard distributions give
// different numbers on different libraries, and a seed must mean one log.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::uint32_t below(std::uint64_t n) {
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // True with a probability of `perMillion` in a million.
    bool chance(std::uint32_t perMillion) { return below(1000000) < perMillion; }

private:
    std::uint64_t state_;
};

class WeightedPick {
public:
    explicit WeightedPick(const std::vector<std::uint32_t>& weights) {
        std::uint64_t sum = 0;
        cumulative_.reserve(weights.size());
        for (const std::uint32_t weight : weights) {
            sum += weight;
            cumulative_.push_back(sum);
        }
    }
    std::uint32_t operator()(Random& random) const {
        const std::uint64_t r = random.below(cumulative_.back());
        const auto found = std::upper_bound(cumulative_.begin(), cumulative_.end(), r);
        return static_cast<std::uint32_t>(found - cumulative_.begin());
    }

private:
    std::vector<std::uint64_t> cumulative_;
};

struct Shape {
    std::uint32_t products;
    std::uint32_t users;
    std::uint32_t hosts;
    std::uint32_t licenses; // summed over all products
};

Shape shapeOf(LogShape shape) {
    if (shape == LogShape::ManyNames) {
        return {2000, 100000, 40000, 40000};
    }
    return {20, 500, 200, 600};
}

constexpr std::array<std::string_view, 20> productStems{
    "cad_modeler", "cad_render",  "sim_solver",  "mesh_builder", "cam_mill",
    "fea_static",  "fea_dynamic", "cfd_flow",    "pcb_layout",   "sch_capture",
    "plm_vault",   "view_3d",     "doc_publish", "tol_stack",    "weld_design",
    "sheet_metal", "route_wire",  "thermal_sim", "optics_trace", "script_api"};
constexpr std::array<std::string_view, 6> versions{"2024.1", "3.2",    "7.0",
                                                   "12.4",   "2023.2", "5.11"};
constexpr std::array<std::string_view, 40> surnames{
    "smith",  "jones",  "brown",   "garcia",  "miller",  "davis",   "wilson", "moore",
    "taylor", "thomas", "white",   "harris",  "martin",  "clark",   "lewis",  "walker",
    "hall",   "allen",  "young",   "king",    "wright",  "scott",   "green",  "baker",
    "adams",  "nelson", "hill",    "campos",  "mitch",   "roberts", "turner", "phillips",
    "parker", "evans",  "edwards", "collins", "stewart", "morris",  "rogers", "reed"};
constexpr std::array<std::string_view, 8> departments{"eng", "cad", "sim", "lab",
                                                      "mfg", "qa",  "rnd", "ops"};
constexpr std::string_view serverName = "zkvserv1";
constexpr std::string_view vendorTag = "(cadvend)";
constexpr std::size_t blockSize = std::size_t(1) << 20;
constexpr std::uint32_t secondsPerDay = 86400;

struct Product {
    std::string name;
    std::string_view version;
    std::uint32_t total = 0; // licenses declared
    bool multi = false;      // some checkouts take several licenses
};

struct User {
    std::string name;
    std::uint32_t host = 0;
};

struct Checkout {
    std::uint32_t product = 0;
    std::uint32_t user = 0;
    std::uint32_t host = 0;
    std::uint32_t licenses = 1;
    std::uint32_t handle = 0;
};

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[std::size_t(month - 1)];
}

void appendTwoDigits(std::string& out, int value) {
    out.push_back(char('0' + value / 10));
    out.push_back(char('0' + value % 10));
}

class Generator {
public:
    Generator(const LogOptions& options, const std::function<void(std::string_view)>& sink)
        : options_(options), sink_(sink), report_(options.format == GeneratedFormat::ReportLog),
          random_(options.seed), shape_(shapeOf(options.shape)) {
        if (options.targetBytes == 0 && options.targetLines == 0) {
            throw std::invalid_argument("a log needs a target size in bytes or lines");
        }
        makeNames();
        buffer_.reserve(blockSize + 4096);
        setDateTexts();
    }

    LogStats run() {
        stats_.firstYear = year_;
        writeOpening();
        std::uint32_t restartsDone = 0;
        while (!full()) {
            // A few restarts, spread over the log, so that every size has them.
            if (options_.shape != LogShape::NeverCheckedIn && restartsDone < 3 &&
                progress() * 4 >= restartsDone + 1) {
                ++restartsDone;
                restart();
                continue;
            }
            tick(random_.below(5)); // a busy server: one event every two seconds
            if (newYearPending_) {
                newYearPending_ = false;
                newYearEvent();
                dateLine();
                continue;
            }
            step();
        }
        flush();
        stats_.stillOutAtEnd = options_.shape == LogShape::NeverCheckedIn
                                   ? stats_.checkouts
                                   : open_.size() + leftOut_.size();
        stats_.distinctUsers = std::uint64_t(std::count(userSeen_.begin(), userSeen_.end(), true));
        stats_.distinctProducts =
            std::uint64_t(std::count(productSeen_.begin(), productSeen_.end(), true));
        stats_.lastYear = year_;
        return stats_;
    }

private:
    void makeNames() {
        std::vector<std::uint32_t> productWeights;
        std::uint64_t weightSum = 0;
        for (std::uint32_t r = 0; r < shape_.products; ++r) {
            productWeights.push_back(2000000 / (r + 3)); // a few busy products, a long tail
            weightSum += productWeights.back();
        }
        for (std::uint32_t r = 0; r < shape_.products; ++r) {
            Product product;
            product.name = std::string(productStems[r % productStems.size()]);
            if (r >= productStems.size()) {
                product.name += "_m";
                product.name += std::to_string(r / productStems.size());
            }
            product.version = versions[r % versions.size()];
            product.total = std::max<std::uint32_t>(
                2, std::uint32_t(std::uint64_t(shape_.licenses) * productWeights[r] / weightSum));
            product.multi = r % 5 == 2 && product.total >= 8;
            products_.push_back(std::move(product));
        }
        for (std::uint32_t h = 0; h < shape_.hosts; ++h) {
            std::string host = "ws-";
            host += departments[h % departments.size()];
            host += '-';
            const std::string number = std::to_string(h / departments.size());
            host.append(number.size() < 3 ? 3 - number.size() : 0, '0').append(number);
            hosts_.push_back(std::move(host));
        }
        std::vector<std::uint32_t> userWeights;
        for (std::uint32_t u = 0; u < shape_.users; ++u) {
            User user;
            user.name.push_back(char('a' + u % 26));
            user.name += surnames[(u / 26) % surnames.size()];
            if (const auto round = std::uint32_t(u / (26 * surnames.size())); round > 0) {
                user.name += std::to_string(round);
            }
            user.host = std::uint32_t(std::uint64_t(u) * 7919 % shape_.hosts); // every host used
            users_.push_back(std::move(user));
            userWeights.push_back(u % 10 == 0 ? 10 : 1); // a tenth of the users work most
        }
        productPick_ = WeightedPick(productWeights);
        userPick_ = WeightedPick(userWeights);
        inUse_.assign(shape_.products, 0);
        leftOutLicenses_.assign(shape_.products, 0);
        userSeen_.assign(shape_.users, false);
        productSeen_.assign(shape_.products, false);
        targetInUse_ = std::uint64_t(shape_.licenses) * 55 / 100;
    }

    // Progress towards the target, as a fraction.
    double progress() const {
        double done = 0;
        if (options_.targetBytes > 0) {
            done = double(stats_.bytes) / double(options_.targetBytes);
        }
        if (options_.targetLines > 0) {
            done = std::max(done, double(stats_.lines) / double(options_.targetLines));
        }
        return done;
    }

    bool full() const {
        return (options_.targetBytes > 0 && stats_.bytes >= options_.targetBytes) ||
               (options_.targetLines > 0 && stats_.lines >= options_.targetLines);
    }

    // ---- clock ----

    void setDateTexts() {
        monthDay_.clear();
        appendTwoDigits(monthDay_, month_);
        monthDay_.push_back('/');
        appendTwoDigits(monthDay_, day_);
        fullDate_ = monthDay_ + "/" + std::to_string(year_);
    }

    void tick(std::uint32_t seconds) {
        second_ += seconds;
        while (second_ >= secondsPerDay) {
            second_ -= secondsPerDay;
            if (++day_ > daysInMonth(year_, month_)) {
                day_ = 1;
                if (++month_ > 12) {
                    month_ = 1;
                    ++year_;
                    ++stats_.newYears;
                }
            }
            setDateTexts();
            if (month_ == 1 && day_ == 1) {
                // The year's first event comes within its first minute and before
                // its date line, so that the year is carried over from 12/31.
                second_ = std::min(second_, random_.below(30));
                newYearPending_ = true;
            } else {
                dateLine();
            }
        }
    }

    void appendTime() {
        const std::uint32_t h = second_ / 3600;
        const std::uint32_t m = second_ / 60 % 60;
        const std::uint32_t s = second_ % 60;
        appendTwoDigits(buffer_, int(h));
        buffer_.push_back(':');
        appendTwoDigits(buffer_, int(m));
        buffer_.push_back(':');
        appendTwoDigits(buffer_, int(s));
    }

    // ---- output ----

    void put(std::string_view text) { buffer_.append(text); }
    void put(char c) { buffer_.push_back(c); }
    void putNumber(std::uint64_t value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        buffer_.append(digits.data(), end);
    }
    void putHandle(std::uint32_t handle) {
        std::array<char, 16> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), handle, 16).ptr;
        buffer_.append(digits.data(), end);
    }
    // Report log: " mm/dd hh:mm:ss" closing an event line.
    void putEventDate() {
        put(' ');
        put(monthDay_);
        put(' ');
        appendTime();
    }
    // ISV log: "mm/dd/yyyy hh:mm:ss (tag) " opening every line.
    void putIsvPrefix() {
        put(fullDate_);
        put(' ');
        appendTime();
        put(' ');
        put(vendorTag);
        put(' ');
    }
    void beginLine() { lineStart_ = buffer_.size(); }
    void endLine(bool event) {
        buffer_.push_back('\n');
        stats_.bytes += buffer_.size() - lineStart_;
        ++stats_.lines;
        stats_.events += event ? 1 : 0;
        if (buffer_.size() >= blockSize) {
            flush();
        }
    }
    void flush() {
        if (!buffer_.empty()) {
            sink_(buffer_);
            buffer_.clear();
        }
    }

    // ---- lines ----

    void writeOpening() {
        beginLine();
        if (report_) {
            put("ZKV Report Log Format 3, written by ");
            put(serverName);
        } else {
            putIsvPrefix();
            put("ISV daemon cadvend debug log started (pid 4242)");
        }
        endLine(false);
        startLines();
    }

    void startLines() {
        if (full()) {
            return;
        }
        beginLine();
        ++stats_.starts;
        if (report_) {
            put("START ");
            put(serverName);
            put(' ');
            put(fullDate_);
            put(' ');
            appendTime();
        } else {
            putIsvPrefix();
            put("Server started on ");
            put(serverName);
            put(" for:");
            for (std::size_t p = 0; p < products_.size() && p < 20; ++p) {
                put(' ');
                put(products_[p].name);
            }
        }
        endLine(true);
        if (!report_) {
            return;
        }
        for (std::uint32_t p = 0; p < products_.size(); ++p) {
            if (full()) {
                return;
            }
            beginLine();
            ++stats_.productLines;
            productSeen_[p] = true;
            put("PRODUCT ");
            put(products_[p].name);
            put(' ');
            put(products_[p].version);
            put(" floating ");
            putNumber(products_[p].total);
            endLine(true);
        }
    }

    // Report log: the date and one word; ISV log: a tagged time stamp.
    void dateLine() {
        if (full()) {
            return;
        }
        beginLine();
        if (report_) {
            ++stats_.dateLines;
            put(fullDate_);
            put(" DATESTAMP");
        } else {
            putIsvPrefix();
            put("TIMESTAMP ");
            put(fullDate_);
        }
        endLine(false);
    }

    void restart() {
        if (full()) {
            return;
        }
        beginLine();
        ++stats_.shutdowns;
        if (report_) {
            put("SHUTDOWN admin ws-admin");
            putEventDate();
        } else {
            putIsvPrefix();
            put("Shutdown requested by admin@ws-admin");
        }
        endLine(true);
        // A restart gives every license back.
        for (const Checkout& checkout : open_) {
            freeHandle(checkout.handle);
        }
        for (const Checkout& checkout : leftOut_) {
            freeHandle(checkout.handle);
        }
        open_.clear();
        leftOut_.clear();
        std::fill(inUse_.begin(), inUse_.end(), 0);
        std::fill(leftOutLicenses_.begin(), leftOutLicenses_.end(), 0);
        totalInUse_ = 0;
        tick(60 + random_.below(540));
        startLines();
    }

    void step() {
        if (!report_ && random_.chance(3000)) {
            noiseLine();
            return;
        }
        if (random_.chance(17000)) {
            denial(productPick_(random_));
            return;
        }
        if (options_.shape == LogShape::NeverCheckedIn || open_.empty()) {
            checkout();
            return;
        }
        const bool below = totalInUse_ < targetInUse_;
        if (random_.chance(below ? 600000 : 400000)) {
            checkout();
        } else {
            checkin();
        }
    }

    void newYearEvent() {
        if (options_.shape != LogShape::NeverCheckedIn && !open_.empty()) {
            checkin();
        } else {
            checkout();
        }
    }

    // Lines an ISV daemon writes that are no license event.
    void noiseLine() {
        if (full()) {
            return;
        }
        beginLine();
        putIsvPrefix();
        const User& user = users_[userPick_(random_)];
        if (random_.chance(500000)) {
            put("Lost connection to ");
            put(user.name);
            put('@');
            put(hosts_[user.host]);
        } else {
            put("UNSUPPORTED: ");
            put(productStems[random_.below(productStems.size())]);
            put("_beta v1.0 floating ");
            put(user.name);
            put('@');
            put(hosts_[user.host]);
            put(" (No such feature exists.)");
        }
        endLine(false);
    }

    std::uint32_t licensesFor(const Product& product) {
        if (product.multi && random_.chance(250000)) {
            return 2 + random_.below(3);
        }
        return 1;
    }

    bool fits(std::uint32_t p, std::uint32_t licenses) const {
        return options_.shape == LogShape::NeverCheckedIn ||
               inUse_[p] + licenses <= products_[p].total;
    }

    void freeHandle(std::uint32_t handle) {
        freeHandles_.push_back(handle);
        if (freeHandles_.size() > 65536) {
            freeHandles_.pop_front();
        }
    }

    void checkout() {
        if (full()) {
            return;
        }
        // The first checkouts name every product and user once, so that even a
        // small log knows all of them; later ones follow the weights.
        std::uint32_t p =
            nextNewProduct_ < products_.size() ? nextNewProduct_ : productPick_(random_);
        std::uint32_t licenses = licensesFor(products_[p]);
        for (int tries = 0; tries < 3 && !fits(p, licenses); ++tries) {
            p = productPick_(random_);
            licenses = licensesFor(products_[p]);
        }
        if (!fits(p, licenses)) {
            denial(p);
            return;
        }
        if (p == nextNewProduct_) {
            ++nextNewProduct_;
        }
        Checkout out;
        out.product = p;
        out.licenses = licenses;
        out.user = nextNewUser_ < users_.size() ? nextNewUser_++ : userPick_(random_);
        out.host = random_.chance(950000) ? users_[out.user].host : random_.below(hosts_.size());
        if (!freeHandles_.empty() && random_.chance(250000)) {
            out.handle = freeHandles_.front();
            freeHandles_.pop_front();
            ++stats_.reusedHandles;
        } else {
            out.handle = nextHandle_++;
        }
        inUse_[p] += licenses;
        totalInUse_ += licenses;
        userSeen_[out.user] = true;
        productSeen_[p] = true;
        ++stats_.checkouts;
        if (options_.shape != LogShape::NeverCheckedIn) {
            // Some checkouts are never given back until the server restarts.
            if (random_.chance(15000) &&
                (leftOutLicenses_[p] + licenses) * 10 <= products_[p].total) {
                leftOutLicenses_[p] += licenses;
                leftOut_.push_back(out);
                ++stats_.neverCheckedIn;
            } else {
                open_.push_back(out);
            }
        }
        writeCheckout(out);
    }

    void writeCheckout(const Checkout& out) {
        beginLine();
        if (report_) {
            put("OUT ");
            putReportRequest(out, " floating ");
            put(" 0 0 0 0 0");
            putEventDate();
        } else {
            putIsvPrefix();
            put("OUT: ");
            putIsvRequest(out);
        }
        endLine(true);
    }

    // Report log: product to handle of a checkout or its checkin, with the
    // running in-use figure; `afterVersion` is what stands before the user.
    void putReportRequest(const Checkout& request, std::string_view afterVersion) {
        const Product& product = products_[request.product];
        put(product.name);
        put(' ');
        put(product.version);
        put(afterVersion);
        put(users_[request.user].name);
        put(' ');
        put(hosts_[request.host]);
        put(" /dev/pts/");
        putNumber(request.user % 40);
        put(' ');
        putNumber(request.licenses);
        put(' ');
        putNumber(inUse_[request.product]);
        put(" 0 ");
        putHandle(request.handle);
    }

    // ISV: product, version, type, user@host and the count group of a checkout.
    void putIsvRequest(const Checkout& request) {
        const Product& product = products_[request.product];
        put(product.name);
        put(" v");
        put(product.version);
        put(" floating ");
        put(users_[request.user].name);
        put('@');
        put(hosts_[request.host]);
        if (request.licenses > 1) {
            ++stats_.countGroups;
            put(" (");
            putNumber(request.licenses);
            put(" licenses)");
        }
    }

    void checkin() {
        if (full()) {
            return;
        }
        const std::size_t pick = random_.below(open_.size());
        const Checkout in = open_[pick];
        open_[pick] = open_.back();
        open_.pop_back();
        inUse_[in.product] -= in.licenses;
        totalInUse_ -= in.licenses;
        freeHandle(in.handle);
        ++stats_.checkins;
        const std::uint32_t reason = random_.below(10);
        beginLine();
        if (report_) {
            put(reason < 8 ? "IN USER_CHECKIN " : "IN INACTIVE ");
            putReportRequest(in, " ");
            putEventDate();
        } else {
            putIsvPrefix();
            put("IN: ");
            if (reason >= 7) {
                ++stats_.detailGroups;
                put(reason < 9 ? "(INACTIVE) " : "(USER CLOSED) ");
            }
            putIsvRequest(in);
        }
        endLine(true);
    }

    void denial(std::uint32_t p) {
        if (full()) {
            return;
        }
        ++stats_.denials;
        const Product& product = products_[p];
        const std::uint32_t u = userPick_(random_);
        const User& user = users_[u];
        beginLine();
        if (report_) {
            put("DENY ");
            put(product.name);
            put(' ');
            put(product.version);
            put(' ');
            put(user.name);
            put(' ');
            put(hosts_[user.host]);
            put(" /dev/pts/");
            putNumber(u % 40);
            put(" -4 1 0");
            putEventDate();
        } else {
            putIsvPrefix();
            put("DENIED: request ");
            if (random_.chance(300000)) {
                ++stats_.noGoodDenials;
                put("no good ");
            }
            Checkout request;
            request.product = p;
            request.user = u;
            request.host = user.host;
            putIsvRequest(request);
            put(inUse_[p] >= product.total ? " (Licensed number of users already reached.)"
                                           : " (Too many users of this feature.)");
        }
        endLine(true);
    }

    const LogOptions options_;
    const std::function<void(std::string_view)>& sink_;
    const bool report_;
    Random random_;
    const Shape shape_;

    std::vector<Product> products_;
    std::vector<std::string> hosts_;
    std::vector<User> users_;
    WeightedPick productPick_{{1}};
    WeightedPick userPick_{{1}};
    std::uint32_t nextNewProduct_ = 0;
    std::uint32_t nextNewUser_ = 0;

    std::vector<std::uint32_t> inUse_; // licenses out per product, as the server counts
    std::vector<std::uint32_t> leftOutLicenses_;
    std::vector<Checkout> open_;
    std::vector<Checkout> leftOut_;
    std::deque<std::uint32_t> freeHandles_;
    std::uint32_t nextHandle_ = 0x1a00;
    std::uint64_t totalInUse_ = 0;
    std::uint64_t targetInUse_ = 0;
    std::vector<bool> userSeen_;
    std::vector<bool> productSeen_;

    int year_ = 2012;
    int month_ = 12;
    int day_ = 31;
    std::uint32_t second_ = 23 * 3600; // the first new year comes after an hour
    bool newYearPending_ = false;
    std::string monthDay_;
    std::string fullDate_;

    std::string buffer_;
    std::size_t lineStart_ = 0;
    LogStats stats_;
};

} // namespace

LogStats generateLog(const LogOptions& options, const std::function<void(std::string_view)>& sink) {
    return Generator(options, sink).run();
}

std::string generateLog(const LogOptions& options, LogStats* stats) {
    std::string log;
    if (options.targetBytes > 0) {
        log.reserve(options.targetBytes + 4096);
    }
    const LogStats made = generateLog(options, [&](std::string_view block) { log.append(block); });
    if (stats != nullptr) {
        *stats = made;
    }
    return log;
}

std::string statsText(const LogStats& stats) {
    const std::pair<std::string_view, std::uint64_t> counters[] = {
        {"bytes", stats.bytes},
        {"lines", stats.lines},
        {"events", stats.events},
        {"checkouts", stats.checkouts},
        {"checkins", stats.checkins},
        {"denials", stats.denials},
        {"no_good_denials", stats.noGoodDenials},
        {"starts", stats.starts},
        {"shutdowns", stats.shutdowns},
        {"product_lines", stats.productLines},
        {"date_lines", stats.dateLines},
        {"count_groups", stats.countGroups},
        {"detail_groups", stats.detailGroups},
        {"reused_handles", stats.reusedHandles},
        {"never_checked_in", stats.neverCheckedIn},
        {"still_out_at_end", stats.stillOutAtEnd},
        {"new_years", stats.newYears},
        {"distinct_users", stats.distinctUsers},
        {"distinct_products", stats.distinctProducts},
        {"first_year", std::uint64_t(stats.firstYear)},
        {"last_year", std::uint64_t(stats.lastYear)},
    };
    std::string text;
    for (const auto& [name, value] : counters) {
        text.append(name).append(" ").append(std::to_string(value)).append("\n");
    }
    return text;
}

} // namespace zkv::bench
