#include "LogGenerator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>
#include <zlib.h>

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
constexpr std::uint32_t secondsPerHour = 3600;
constexpr std::string_view reportHeader = "ZKV Report Log Format 3, written by zkvserv1";

// The rhythm's demand, in thousandths of the busiest hour, at the start of
// each hour of a working day (the last entry is the next midnight): a morning
// rush, a lunch break, an evening that empties the floor.
constexpr std::array<std::uint32_t, 25> workdayDemand{
    30,  25,   20,  20,  25,  40,  90,  250, 600, 900, 1000, 1000, 700,
    850, 1000, 950, 850, 600, 350, 200, 120, 80,  50,  40,   30};
constexpr std::uint32_t nightDemand = 20;                   // the fewest requests, at any hour
constexpr std::array<std::uint32_t, 2> batchProducts{2, 7}; // a solver and a flow simulation
constexpr std::uint32_t userRetries = 8;                    // a user asks at most this often again
constexpr std::uint32_t batchRetries = 30;                  // the batch account waits longer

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

// What the rhythm has to do at a later second.
struct Scheduled {
    enum class Kind : std::uint8_t {
        Retry,      // a refused checkout asked for again
        Return,     // a session held on purpose is checked in
        BatchNight, // the batch account queues the night's jobs
        BatchJob,   // one of them asks for its license
    };
    std::uint64_t due = 0;   // seconds since the log's first midnight
    std::uint64_t order = 0; // ties go in the order scheduled, on every library
    Kind kind = Kind::Retry;
    std::uint32_t attempt = 0; // retries so far
    std::uint32_t hold = 0;    // of a batch job: how long it holds its license
    Checkout checkout;

    // For a heap whose front is the earliest.
    friend bool operator<(const Scheduled& a, const Scheduled& b) {
        return a.due != b.due ? a.due > b.due : a.order > b.order;
    }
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

// The block being filled, written through a pointer: appending to a string
// byte by byte costs a tenth of the generator's time. It holds a block and
// the line that reaches blockSize; no line comes near `slack` bytes.
class Block {
public:
    static constexpr std::size_t slack = 1 << 16;

    Block() : data_(std::make_unique<char[]>(blockSize + slack)), end_(data_.get()) {}

    void put(char c) { *end_++ = c; }
    void put(std::string_view text) {
        std::memcpy(end_, text.data(), text.size());
        end_ += text.size();
    }
    void putTwoDigits(std::uint32_t value) {
        end_[0] = char('0' + value / 10);
        end_[1] = char('0' + value % 10);
        end_ += 2;
    }
    std::size_t size() const { return std::size_t(end_ - data_.get()); }
    bool empty() const { return end_ == data_.get(); }
    std::string_view text() const { return {data_.get(), size()}; }
    void shrink(std::size_t size) { end_ = data_.get() + size; }
    void clear() { end_ = data_.get(); }

private:
    std::unique_ptr<char[]> data_;
    char* end_;
};

using PartSink = std::function<void(std::uint32_t, std::string_view)>;

class Generator {
public:
    // `parts` 0: the log whole, without an unfinished line.
    Generator(const LogOptions& options, std::uint32_t parts, const PartSink& sink)
        : options_(options), sink_(sink), report_(options.format == GeneratedFormat::ReportLog),
          rhythm_(options.rhythm), random_(options.seed), shape_(shapeOf(options.shape)),
          parts_(parts) {
        if (options.targetBytes == 0 && options.targetLines == 0 && options.targetDays == 0) {
            throw std::invalid_argument("a log needs a target size in bytes, lines or days");
        }
        if (rhythm_ && options.shape == LogShape::NeverCheckedIn) {
            throw std::invalid_argument("the rhythm needs checkins");
        }
        if (parts > maxParts) {
            throw std::invalid_argument("too many parts");
        }
        if (rhythm_) {
            year_ = 2026;
            month_ = 3;
            day_ = 2; // a Monday
            second_ = 0;
        }
        makeNames();
        setDateTexts();
    }

    LogStats run() {
        stats_.firstYear = year_;
        stats_.rhythm = rhythm_;
        writeOpening();
        if (rhythm_) {
            schedule(Scheduled::Kind::BatchNight, 22 * secondsPerHour + random_.below(1800));
        }
        generate();
        flush();
        stats_.stillOutAtEnd = options_.shape == LogShape::NeverCheckedIn
                                   ? stats_.checkouts
                                   : open_.size() + leftOut_.size() + heldOpen();
        stats_.distinctUsers = std::uint64_t(std::count(userSeen_.begin(), userSeen_.end(), true));
        stats_.distinctProducts =
            std::uint64_t(std::count(productSeen_.begin(), productSeen_.end(), true));
        stats_.lastYear = year_;
        const LogStats written = stats_;
        if (parts_ > 0) {
            writeUnfinishedLine();
        }
        return written;
    }

private:
    void generate() {
        if (rhythm_) {
            generateWithRhythm();
        } else {
            generateEvenly();
        }
    }

    // A few restarts, spread over the log, so that every size has them.
    bool restartDue() const {
        return options_.shape != LogShape::NeverCheckedIn && restartsDone_ < 3 &&
               progress() * 4 >= restartsDone_ + 1;
    }

    void generateEvenly() {
        while (!full()) {
            if (restartDue()) {
                ++restartsDone_;
                restart();
                continue;
            }
            tick(random_.below(5)); // a busy server: one event every two seconds
            if (newYearPending_) {
                newYearTurn();
                continue;
            }
            step();
        }
    }

    void generateWithRhythm() {
        while (!full()) {
            // In the night, when hardly anyone notices.
            if (restartDue() && second_ >= 2 * secondsPerHour && second_ < 5 * secondsPerHour) {
                ++restartsDone_;
                restart();
                continue;
            }
            rhythmTurn();
        }
    }

    void newYearTurn() {
        newYearPending_ = false;
        newYearEvent();
        dateLine(rhythm_ ? 0 : second_);
    }

    // The line the server was writing when the log was copied: the next one,
    // cut before anything of it can be read (a report-log line before its last
    // token, an ISV line before what its event needs).
    void writeUnfinishedLine() {
        flush();
        unfinishedFrom_ = stats_.lines;
        unfinished_ = true;
        generate();
        // A rotation may have put the header line before it.
        const std::string_view line =
            buffer_.text().substr(lineStart_, buffer_.size() - 1 - lineStart_);
        const std::size_t limit = std::min(unreadablePrefix(line), line.size() - 1);
        buffer_.shrink(lineStart_ + 1 + random_.below(limit));
        flush();
    }

    // The longest prefix of `line` from which no event can be read.
    std::size_t unreadablePrefix(std::string_view line) const {
        if (report_) {
            return line.rfind(' '); // every event line needs its last token
        }
        std::size_t word = 0;
        for (int spaces = 0; spaces < 3; ++spaces) {
            word = line.find(' ', word) + 1;
        }
        const std::string_view rest = line.substr(word);
        if (rest.starts_with("OUT: ") || rest.starts_with("IN: ") || rest.starts_with("DENIED: ")) {
            return line.find('@', word); // a user without a host
        }
        if (rest.starts_with("Server ")) {
            return line.find(serverName, word) - 1; // too few tokens
        }
        if (rest.starts_with("Shutdown ")) {
            return word + std::string_view("Shutdow").size();
        }
        return line.size() - 1; // no event line
    }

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
        if (rhythm_) {
            // The batch account works alone, at night; no request by day names it.
            batchUser_ = std::uint32_t(users_.size());
            users_.push_back({"batch", std::uint32_t(hosts_.size())});
            hosts_.emplace_back("hpc-node-01");
            userWeights.push_back(0);
        }
        namedUsers_ = shape_.users;
        productPick_ = WeightedPick(productWeights);
        userPick_ = WeightedPick(userWeights);
        inUse_.assign(shape_.products, 0);
        leftOutLicenses_.assign(shape_.products, 0);
        userSeen_.assign(users_.size(), false);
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
        if (options_.targetDays > 0) {
            done = std::max(done, double(now()) / (double(options_.targetDays) * secondsPerDay));
        }
        return done;
    }

    bool full() const {
        if (unfinished_) {
            return stats_.lines > unfinishedFrom_;
        }
        return (options_.targetBytes > 0 && stats_.bytes >= options_.targetBytes) ||
               (options_.targetLines > 0 && stats_.lines >= options_.targetLines) ||
               (options_.targetDays > 0 && dayIndex_ >= options_.targetDays);
    }

    // Whether the log has reached `k` / parts_ of a target, for the rotation.
    // Rotated by time, a log is cut at 06:25 (as a daily job of the system
    // runs), or half way into its share when the shares are shorter: a cut
    // at midnight would begin the part with a whole date.
    bool reachedPart(std::uint32_t k) const {
        if (options_.targetDays > 0) {
            const std::uint64_t span = std::uint64_t(options_.targetDays) * secondsPerDay;
            const std::uint64_t late =
                std::min<std::uint64_t>(6 * secondsPerHour + 25 * 60, span / (2 * parts_));
            if (now() * parts_ >= span * k + late * parts_) {
                return true;
            }
        }
        return (options_.targetBytes > 0 && stats_.bytes * parts_ >= options_.targetBytes * k) ||
               (options_.targetLines > 0 && stats_.lines * parts_ >= options_.targetLines * k);
    }

    // ---- clock ----

    void setDateTexts() {
        monthDay_.clear();
        appendTwoDigits(monthDay_, month_);
        monthDay_.push_back('/');
        appendTwoDigits(monthDay_, day_);
        fullDate_ = monthDay_ + "/" + std::to_string(year_);
    }

    // Seconds since the log's first midnight.
    std::uint64_t now() const { return std::uint64_t(dayIndex_) * secondsPerDay + second_; }

    void tick(std::uint32_t seconds) {
        std::uint32_t from = second_;
        second_ += seconds;
        for (;;) {
            if (rhythm_) {
                // The date line every six hours; midnight's comes with the day.
                for (std::uint32_t at = 6 * secondsPerHour; at < secondsPerDay;
                     at += 6 * secondsPerHour) {
                    if (from < at && at <= second_) {
                        dateLine(at);
                    }
                }
            }
            if (second_ < secondsPerDay) {
                return;
            }
            from = 0;
            second_ -= secondsPerDay;
            ++dayIndex_;
            weekday_ = (weekday_ + 1) % 7;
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
                dateLine(rhythm_ ? 0 : second_);
            }
        }
    }

    void appendTime() { appendTime(second_); }
    void appendTime(std::uint32_t at) {
        const std::uint32_t h = at / 3600;
        const std::uint32_t m = at / 60 % 60;
        const std::uint32_t s = at % 60;
        buffer_.putTwoDigits(h);
        buffer_.put(':');
        buffer_.putTwoDigits(m);
        buffer_.put(':');
        buffer_.putTwoDigits(s);
    }

    // ---- output ----

    void put(std::string_view text) { buffer_.put(text); }
    void put(char c) { buffer_.put(c); }
    void putNumber(std::uint64_t value) {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
        buffer_.put(std::string_view(digits.data(), std::size_t(end - digits.data())));
    }
    void putHandle(std::uint32_t handle) {
        std::array<char, 16> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), handle, 16).ptr;
        buffer_.put(std::string_view(digits.data(), std::size_t(end - digits.data())));
    }
    // Report log: " mm/dd hh:mm:ss" closing an event line.
    void putEventDate() {
        put(' ');
        put(monthDay_);
        put(' ');
        appendTime();
    }
    // ISV log: "mm/dd/yyyy hh:mm:ss (tag) " opening every line.
    void putIsvPrefix() { putIsvPrefix(second_); }
    void putIsvPrefix(std::uint32_t at) {
        put(fullDate_);
        put(' ');
        appendTime(at);
        put(' ');
        put(vendorTag);
        put(' ');
    }
    void beginLine() {
        while (part_ + 1 < parts_ && reachedPart(part_ + 1)) {
            rotate();
        }
        lineStart_ = buffer_.size();
    }
    // The server starts a new log; a report log's begins with its header.
    void rotate() {
        flush();
        ++part_;
        if (report_) {
            put(reportHeader);
            put('\n');
        }
    }
    void endLine(bool event) {
        buffer_.put('\n');
        stats_.bytes += buffer_.size() - lineStart_;
        ++stats_.lines;
        stats_.events += event ? 1 : 0;
        if (buffer_.size() >= blockSize) {
            flush();
        }
    }
    void flush() {
        if (!buffer_.empty()) {
            sink_(part_, buffer_.text());
            buffer_.clear();
        }
    }

    // ---- lines ----

    void writeOpening() {
        beginLine();
        if (report_) {
            put(reportHeader);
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

    // Report log: the date and one word, with the rhythm the hour and minute
    // `at`; ISV log: a tagged time stamp, with the rhythm at `at`.
    void dateLine(std::uint32_t at) {
        if (full()) {
            return;
        }
        beginLine();
        if (report_) {
            ++stats_.dateLines;
            put(fullDate_);
            if (rhythm_) {
                put(' ');
                buffer_.putTwoDigits(at / secondsPerHour);
                put(':');
                buffer_.putTwoDigits(at / 60 % 60);
            } else {
                put(" DATESTAMP");
            }
        } else {
            putIsvPrefix(rhythm_ ? at : second_);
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
        dropHeld();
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
        } else if (rhythm_) {
            userRequest();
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
        giveBack(in);
    }

    void giveBack(const Checkout& in) {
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
        const std::uint32_t u = userPick_(random_);
        writeDenial(p, u, users_[u].host);
    }

    void writeDenial(std::uint32_t p, std::uint32_t u, std::uint32_t host) {
        ++stats_.denials;
        const Product& product = products_[p];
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
            put(hosts_[host]);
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
            request.host = host;
            putIsvRequest(request);
            put(inUse_[p] >= product.total ? " (Licensed number of users already reached.)"
                                           : " (Too many users of this feature.)");
        }
        endLine(true);
    }

    // ---- rhythm ----

    // Requests in thousandths of the busiest hour's, at this second.
    std::uint32_t demand() const {
        const std::uint32_t hour = second_ / secondsPerHour;
        const std::uint32_t into = second_ % secondsPerHour;
        std::uint32_t d =
            (workdayDemand[hour] * (secondsPerHour - into) + workdayDemand[hour + 1] * into) /
            secondsPerHour;
        if (weekday_ == 5) {
            d = d * 15 / 100; // a few come in on Saturday
        } else if (weekday_ == 6) {
            d = d * 6 / 100;
        } else if (dayIndex_ / 7 % 4 == 1) {
            d = d * 5 / 4; // the week before a deadline
        }
        return std::max(d, nightDemand);
    }

    bool workingHours() const {
        return weekday_ < 5 && second_ >= 9 * secondsPerHour && second_ < 18 * secondsPerHour;
    }

    // The next request comes after a pause that follows the demand, unless
    // something scheduled comes first.
    void rhythmTurn() {
        const std::uint32_t gap = random_.below(4000 / demand() + 1);
        if (!scheduled_.empty() && scheduled_.front().due <= now() + gap) {
            std::pop_heap(scheduled_.begin(), scheduled_.end());
            const Scheduled next = scheduled_.back();
            scheduled_.pop_back();
            if (next.due > now()) {
                tick(std::uint32_t(next.due - now()));
            }
            if (newYearPending_) {
                // The new year's first event goes first; this one is due again.
                scheduled_.push_back(next);
                std::push_heap(scheduled_.begin(), scheduled_.end());
                newYearTurn();
                return;
            }
            carryOut(next);
            return;
        }
        tick(gap);
        if (newYearPending_) {
            newYearTurn();
            return;
        }
        if (full()) {
            return;
        }
        if (!report_ && random_.chance(3000)) {
            noiseLine();
            return;
        }
        // Towards a level that follows the demand: 70 % of every license at its peak.
        const std::uint64_t target = std::uint64_t(shape_.licenses) * demand() * 7 / 10000;
        if (open_.empty() || random_.chance(totalInUse_ < target ? 650000 : 350000)) {
            userRequest();
        } else {
            checkin();
        }
    }

    void carryOut(const Scheduled& next) {
        if (full()) {
            return;
        }
        switch (next.kind) {
        case Scheduled::Kind::Retry:
            ++stats_.retries;
            request(next.checkout, next.attempt, next.hold);
            break;
        case Scheduled::Kind::Return:
            giveBack(next.checkout);
            break;
        case Scheduled::Kind::BatchNight:
            batchNight();
            break;
        case Scheduled::Kind::BatchJob:
            request(next.checkout, 0, next.hold);
            break;
        }
    }

    void userRequest() {
        if (full()) {
            return;
        }
        Checkout out;
        // The first requests name every product and user once, as without the rhythm.
        out.product =
            nextNewProduct_ < products_.size() ? nextNewProduct_++ : productPick_(random_);
        out.licenses = licensesFor(products_[out.product]);
        out.user = nextNewUser_ < namedUsers_ ? nextNewUser_++ : userPick_(random_);
        out.host = random_.chance(950000) ? users_[out.user].host : random_.below(shape_.hosts);
        request(out, 0, 0);
    }

    // A checkout asked for; `hold`, of a batch job, how long it keeps its license.
    void request(Checkout out, std::uint32_t attempt, std::uint32_t hold) {
        const bool batch = out.user == batchUser_;
        if (!fits(out.product, out.licenses)) {
            writeDenial(out.product, out.user, out.host);
            if (attempt < (batch ? batchRetries : userRetries) &&
                (batch || random_.chance(850000))) {
                Scheduled retry;
                retry.kind = Scheduled::Kind::Retry;
                retry.attempt = attempt + 1;
                retry.hold = hold;
                retry.checkout = out;
                schedule(retry, now() + (batch ? 30 + random_.below(60) : 3 + random_.below(8)));
            } else {
                ++stats_.gaveUp;
            }
            return;
        }
        if (!freeHandles_.empty() && random_.chance(250000)) {
            out.handle = freeHandles_.front();
            freeHandles_.pop_front();
            ++stats_.reusedHandles;
        } else {
            out.handle = nextHandle_++;
        }
        inUse_[out.product] += out.licenses;
        totalInUse_ += out.licenses;
        userSeen_[out.user] = true;
        productSeen_[out.product] = true;
        ++stats_.checkouts;
        Scheduled back;
        back.kind = Scheduled::Kind::Return;
        back.checkout = out;
        if (batch) {
            ++stats_.batchJobs;
            schedule(back, now() + hold);
        } else if (workingHours() && random_.chance(1500)) {
            ++stats_.overnight;
            schedule(back, nextWorkingMorning());
        } else {
            open_.push_back(out);
        }
        writeCheckout(out);
    }

    // Between 07:30 and 10:00 of the next day from Monday to Friday.
    std::uint64_t nextWorkingMorning() {
        std::uint32_t days = 1;
        while ((weekday_ + days) % 7 >= 5) {
            ++days;
        }
        return (std::uint64_t(dayIndex_) + days) * secondsPerDay + 7 * secondsPerHour + 1800 +
               random_.below(9000);
    }

    // From about 22:00 the batch account runs a few jobs one after another,
    // each holding a license for one to five hours.
    void batchNight() {
        const std::uint32_t jobs = 3 + random_.below(4);
        std::uint64_t start = now();
        for (std::uint32_t j = 0; j < jobs; ++j) {
            Scheduled job;
            job.kind = Scheduled::Kind::BatchJob;
            job.checkout.product = batchProducts[j % batchProducts.size()];
            job.checkout.user = batchUser_;
            job.checkout.host = users_[batchUser_].host;
            job.hold = secondsPerHour + random_.below(4 * secondsPerHour);
            schedule(job, start);
            start += 60 + random_.below(600);
        }
        schedule(Scheduled::Kind::BatchNight, (std::uint64_t(dayIndex_) + 1) * secondsPerDay +
                                                  22 * secondsPerHour + random_.below(1800));
    }

    void schedule(Scheduled event, std::uint64_t due) {
        event.due = due;
        event.order = scheduleOrder_++;
        scheduled_.push_back(event);
        std::push_heap(scheduled_.begin(), scheduled_.end());
    }
    void schedule(Scheduled::Kind kind, std::uint64_t due) {
        Scheduled event;
        event.kind = kind;
        schedule(event, due);
    }

    // A restart ends every session and every retry; the batch account's
    // queue goes on.
    void dropHeld() {
        const auto gone = std::remove_if(scheduled_.begin(), scheduled_.end(), [&](auto& event) {
            if (event.kind == Scheduled::Kind::Return) {
                freeHandle(event.checkout.handle);
            }
            return event.kind == Scheduled::Kind::Return || event.kind == Scheduled::Kind::Retry;
        });
        scheduled_.erase(gone, scheduled_.end());
        std::make_heap(scheduled_.begin(), scheduled_.end());
    }

    std::uint64_t heldOpen() const {
        return std::uint64_t(std::count_if(scheduled_.begin(), scheduled_.end(), [](auto& event) {
            return event.kind == Scheduled::Kind::Return;
        }));
    }

    const LogOptions options_;
    const PartSink& sink_;
    const bool report_;
    const bool rhythm_;
    Random random_;
    const Shape shape_;
    const std::uint32_t parts_;
    std::uint32_t part_ = 0;  // the one being written, from 0, the oldest
    bool unfinished_ = false; // writing the newest part's unfinished line
    std::uint64_t unfinishedFrom_ = 0;
    std::uint32_t restartsDone_ = 0;

    std::vector<Product> products_;
    std::vector<std::string> hosts_;
    std::vector<User> users_;
    WeightedPick productPick_{{1}};
    WeightedPick userPick_{{1}};
    std::uint32_t nextNewProduct_ = 0;
    std::uint32_t nextNewUser_ = 0;
    std::uint32_t namedUsers_ = 0; // the users that requests by day name
    std::uint32_t batchUser_ = ~std::uint32_t(0);
    std::vector<Scheduled> scheduled_; // a heap, the earliest first
    std::uint64_t scheduleOrder_ = 0;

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
    std::uint32_t dayIndex_ = 0; // days since the log's first
    std::uint32_t weekday_ = 0;  // from 0, Monday: both starts are Mondays
    std::string monthDay_;
    std::string fullDate_;

    Block buffer_;
    std::size_t lineStart_ = 0;
    LogStats stats_;
};

struct ClosesFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Compresses the file `plain` into `compressed`, one gzip member at gzip's
// default level, and removes `plain`, as gzip does; false on any failure.
bool gzipFile(const std::string& plain, const std::string& compressed) {
    const std::unique_ptr<std::FILE, ClosesFile> in(std::fopen(plain.c_str(), "rb"));
    std::unique_ptr<std::FILE, ClosesFile> out(std::fopen(compressed.c_str(), "wb"));
    z_stream stream{};
    if (!in || !out ||
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK) {
        return false;
    }
    std::vector<Bytef> input(std::size_t(1) << 20);
    std::vector<Bytef> output(std::size_t(1) << 16);
    bool ok = true;
    int status = Z_OK;
    while (ok && status != Z_STREAM_END) {
        const std::size_t read = std::fread(input.data(), 1, input.size(), in.get());
        ok = std::ferror(in.get()) == 0;
        const int flush = std::feof(in.get()) != 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = uInt(read);
        do {
            stream.next_out = output.data();
            stream.avail_out = uInt(output.size());
            status = deflate(&stream, flush);
            const std::size_t made = output.size() - stream.avail_out;
            ok = ok && status != Z_STREAM_ERROR &&
                 std::fwrite(output.data(), 1, made, out.get()) == made;
        } while (ok && stream.avail_out == 0);
        ok = ok && (flush == Z_FINISH) == (status == Z_STREAM_END);
    }
    deflateEnd(&stream);
    ok = std::fclose(out.release()) == 0 && ok;
    return ok && std::remove(plain.c_str()) == 0;
}

} // namespace

LogStats generateLog(const LogOptions& options, const std::function<void(std::string_view)>& sink) {
    return Generator(options, 0, [&](std::uint32_t, std::string_view block) { sink(block); }).run();
}

LogStats generateRotatedLog(const LogOptions& options, std::uint32_t parts,
                            const std::function<void(std::uint32_t, std::string_view)>& sink) {
    if (parts == 0) {
        throw std::invalid_argument("a rotated log needs a part");
    }
    return Generator(options, parts, sink).run();
}

std::vector<std::string> generateRotatedLog(const LogOptions& options, std::uint32_t parts,
                                            LogStats* stats) {
    std::vector<std::string> texts(parts);
    const LogStats made =
        generateRotatedLog(options, parts, [&](std::uint32_t part, std::string_view block) {
            texts[part].append(block);
        });
    if (stats != nullptr) {
        *stats = made;
    }
    return texts;
}

std::vector<std::string> rotatedLogPaths(const std::string& path, std::uint32_t parts) {
    std::vector<std::string> paths;
    for (std::uint32_t k = 0; k < parts; ++k) {
        paths.push_back(k == 0 ? path : path + "." + std::to_string(k) + (k >= 2 ? ".gz" : ""));
    }
    return paths;
}

LogStats writeRotatedLog(const LogOptions& options, std::uint32_t parts, const std::string& path) {
    if (parts == 0 || parts > maxParts) {
        throw std::invalid_argument("a rotated log needs 1 to 1000 parts");
    }
    const std::vector<std::string> paths = rotatedLogPaths(path, parts);
    // Part k of the generator, the oldest first, is file parts - 1 - k. A
    // part to be compressed is written plain under its name without ".gz"
    // and compressed once whole, as logrotate has gzip do it, while the
    // generator goes on; the compressions of several parts run side by side.
    const auto fileOf = [&](std::uint32_t k) -> const std::string& { return paths[parts - 1 - k]; };
    const auto compressed = [&](std::uint32_t k) { return parts - 1 - k >= 2; };
    const auto plainOf = [&](std::uint32_t k) {
        const std::string& name = fileOf(k);
        return compressed(k) ? name.substr(0, name.size() - 3) : name;
    };
    std::vector<std::unique_ptr<std::FILE, ClosesFile>> files;
    for (std::uint32_t k = 0; k < parts; ++k) {
        files.emplace_back(std::fopen(plainOf(k).c_str(), "wb"));
        if (!files.back()) {
            throw std::runtime_error("cannot open " + plainOf(k));
        }
    }
    const std::size_t sideBySide = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::deque<std::pair<std::uint32_t, std::future<bool>>> compressing;
    std::uint32_t failed = maxParts;
    const auto fail = [&](std::uint32_t k) { failed = std::min(failed, k); };
    const auto finish = [&](std::uint32_t k) {
        if (std::fclose(files[k].release()) != 0) {
            fail(k);
        } else if (compressed(k)) {
            if (compressing.size() >= sideBySide) {
                if (!compressing.front().second.get()) {
                    fail(compressing.front().first);
                }
                compressing.pop_front();
            }
            compressing.emplace_back(
                k, std::async(std::launch::async, gzipFile, plainOf(k), fileOf(k)));
        }
    };
    std::uint32_t writing = 0;
    LogStats stats;
    try {
        stats = generateRotatedLog(options, parts, [&](std::uint32_t part, std::string_view block) {
            for (; writing < part; ++writing) {
                finish(writing);
            }
            if (std::fwrite(block.data(), 1, block.size(), files[part].get()) != block.size()) {
                fail(part);
            }
        });
        for (; writing < parts; ++writing) {
            finish(writing);
        }
    } catch (...) {
        for (auto& [k, done] : compressing) {
            done.wait();
        }
        throw;
    }
    for (auto& [k, done] : compressing) {
        if (!done.get()) {
            fail(k);
        }
    }
    if (failed != maxParts) {
        throw std::runtime_error("cannot write " + fileOf(failed));
    }
    // What an earlier rotation into more parts left would join this log.
    for (std::uint32_t k = parts;; ++k) {
        const std::string plain = path + "." + std::to_string(k);
        std::error_code error;
        const bool removed = std::filesystem::remove(plain, error);
        if (!(std::filesystem::remove(plain + ".gz", error) || removed)) {
            break;
        }
    }
    return stats;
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
    const std::pair<std::string_view, std::uint64_t> rhythmCounters[] = {
        {"retries", stats.retries},
        {"gave_up", stats.gaveUp},
        {"overnight", stats.overnight},
        {"batch_jobs", stats.batchJobs},
    };
    std::string text;
    for (const auto& [name, value] : counters) {
        text.append(name).append(" ").append(std::to_string(value)).append("\n");
    }
    for (const auto& [name, value] : rhythmCounters) {
        if (stats.rhythm) {
            text.append(name).append(" ").append(std::to_string(value)).append("\n");
        }
    }
    return text;
}

} // namespace zkv::bench
