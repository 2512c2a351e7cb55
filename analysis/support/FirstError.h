// Work done beside other work fails as the same work done in turn would: of
// the errors raised, the one whose work comes first in that order wins. Every
// step that runs pieces of work at once keeps its errors here.
#pragma once

#include "SecondThread.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

namespace zkv {

// The errors of pieces of work, each with its place in the order that doing
// them in turn follows; any thread may keep one.
class FirstError {
public:
    FirstError() = default;
    FirstError(const FirstError&) = delete;
    FirstError& operator=(const FirstError&) = delete;

    // Keeps `error` if it comes before the one kept, if any.
    void keep(std::size_t place, std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        if (!error_ || place < place_) {
            place_ = place;
            error_ = std::move(error);
        }
    }
    // Keeps the exception being handled.
    void keepCurrent(std::size_t place) { keep(place, std::current_exception()); }
    // The place of the first error kept, or SIZE_MAX for none.
    std::size_t place() const {
        const std::lock_guard lock(mutex_);
        return error_ ? place_ : SIZE_MAX;
    }
    // Raises the first error kept, if any.
    void raise() const {
        std::exception_ptr error;
        {
            const std::lock_guard lock(mutex_);
            error = error_;
        }
        if (error) {
            std::rethrow_exception(error);
        }
    }

private:
    mutable std::mutex mutex_;
    std::size_t place_ = SIZE_MAX;
    std::exception_ptr error_;
};

// Runs `second` on a second core while `first` runs here; once both ended,
// raises `first`'s error, else `second`'s. When `first` fails, `abandon()`
// tells `second` that its work is no longer wanted, so that it may end early.
template <class First, class Second, class Abandon>
void runBeside(First&& first, Second&& second, Abandon&& abandon) {
    FirstError error;
    {
        SecondThread helper([&] {
            try {
                second();
            } catch (...) {
                error.keepCurrent(1);
            }
        });
        try {
            first();
        } catch (...) {
            error.keepCurrent(0);
            abandon();
        }
    }
    error.raise();
}

template <class First, class Second> void runBeside(First&& first, Second&& second) {
    runBeside(std::forward<First>(first), std::forward<Second>(second), [] {});
}

} // namespace zkv
