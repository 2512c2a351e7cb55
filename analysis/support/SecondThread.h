// Work handed to a second core: a thread of its own, or, in a build that
// defines ZKV_ONE_THREAD (the fuzz targets'), the same work run by join() on
// the calling thread. Every job then runs on one thread through the same code,
// and an input costs no thread start; the tokenizer, the statistics' feed, the
// report writer and a gzip log's decompression then do their work in place, and
// event-row chunks are small enough for small inputs to cross them.
#pragma once

#include <algorithm>
#include <functional>
#include <sched.h>
#include <thread>
#include <utility>

namespace zkv {

#ifdef ZKV_ONE_THREAD
inline constexpr bool oneThread = true;
#else
inline constexpr bool oneThread = false;
#endif

// The cores this process may run on: those of its affinity mask, which a
// machine's count overstates under taskset or in a container.
inline unsigned coresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        return unsigned(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

class SecondThread {
public:
    SecondThread() = default;
    template <class Work> explicit SecondThread(Work&& work) {
        if constexpr (oneThread) {
            deferred_ = std::forward<Work>(work);
        } else {
            thread_ = std::thread(std::forward<Work>(work));
        }
    }
    SecondThread(SecondThread&& other) noexcept
        : thread_(std::move(other.thread_)), deferred_(std::exchange(other.deferred_, nullptr)) {}
    SecondThread& operator=(SecondThread&& other) {
        join();
        thread_ = std::move(other.thread_);
        deferred_ = std::exchange(other.deferred_, nullptr);
        return *this;
    }
    SecondThread(const SecondThread&) = delete;
    SecondThread& operator=(const SecondThread&) = delete;
    ~SecondThread() { join(); }

    bool joinable() const { return thread_.joinable() || deferred_ != nullptr; }
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        if (deferred_) {
            const std::function<void()> work = std::exchange(deferred_, nullptr);
            work();
        }
    }

private:
    std::thread thread_;
    std::function<void()> deferred_;
};

} // namespace zkv
