// FirstError and runBeside: whatever the threads' timing, the error raised is
// the one that doing the work in turn would have raised first.
#include "FirstError.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zkv {
namespace {

// Wraps a runtime_error carrying `what` in an exception_ptr, so a case can hand FirstError an
// error without throwing it first.
std::exception_ptr errorOf(const std::string& what) {
    return std::make_exception_ptr(std::runtime_error(what));
}

// The text of what `work` raises, or "" when it raises nothing.
template <class Work> std::string raisedBy(Work&& work) {
    // Only std::exception and what derives from it is caught here, and its text returned; any
    // other throw leaves the test. An empty string stands for nothing raised.
    try {
        work();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

TEST(FirstError, RaisesTheErrorOfTheEarliestPlace) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, const char*>> kept; // in the order kept
        const char* raised;
        std::size_t place;
    };
    // Traced for "earlier kept later": places 5, 2 and 4 are kept in that order, the smallest is
    // 2, so place() is 2 and raise() throws "b". With nothing kept, place() reports SIZE_MAX and
    // raise() throws nothing.
    const Case cases[] = {
        {"none", {}, "", SIZE_MAX},
        {"one", {{3, "c"}}, "c", 3},
        {"earlier kept later", {{5, "e"}, {2, "b"}, {4, "d"}}, "b", 2},
        {"later kept later", {{1, "a"}, {7, "g"}}, "a", 1},
        {"same place: the first kept", {{2, "first"}, {2, "second"}}, "first", 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        FirstError error;
        // Kept in the listed order. For equal places, the first kept must stay, so a later error
        // at the same place never replaces it.
        for (const auto& [place, what] : row.kept) {
            error.keep(place, errorOf(what));
        }
        EXPECT_EQ(error.place(), row.place);
        EXPECT_EQ(raisedBy([&] { error.raise(); }), row.raised);
    }
}

TEST(FirstError, KeepsTheEarliestOfManyThreads) {
    FirstError error;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&error, t] {
            // Thread t keeps the places 1000 - t, 992 - t and so on down to just above 100. The
            // eight threads together keep every place from 101 to 1000 exactly once, so the
            // earliest, 101, is unique and comes from thread 3 (997 down to 101).
            for (std::size_t place = 1000 - t; place > 100; place -= 8) {
                try {
                    throw std::runtime_error(std::to_string(place));
                } catch (...) {
                    // Called inside the handler, while the thrown error is still in flight.
                    error.keepCurrent(place);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(error.place(), 101u);
    EXPECT_EQ(raisedBy([&] { error.raise(); }), "101");
}

TEST(RunBeside, RaisesAsRunningInTurnWould) {
    struct Case {
        const char* name;
        bool firstFails;
        bool secondFails;
        const char* raised;
    };
    const Case cases[] = {
        {"neither fails", false, false, ""},
        {"first fails", true, false, "first"},
        {"second fails", false, true, "second"},
        {"both fail: the first's", true, true, "first"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Atomic because the second piece of work may run on a thread of its own and is read here
        // afterwards.
        std::atomic<bool> secondRan = false;
        bool abandoned = false;
        const std::string raised = raisedBy([&] {
            runBeside(
                [&] {
                    if (row.firstFails) {
                        throw std::runtime_error("first");
                    }
                },
                [&] {
                    secondRan = true;
                    if (row.secondFails) {
                        throw std::runtime_error("second");
                    }
                },
                [&] { abandoned = true; });
        });
        EXPECT_EQ(raised, row.raised);
        EXPECT_TRUE(secondRan.load()); // both are joined before anything leaves
        // The abandon callback runs exactly when the first piece fails; a failure of the second
        // alone does not call it.
        EXPECT_EQ(abandoned, row.firstFails);
    }
}

TEST(RunBeside, AbandonEndsTheSecondEarly) {
    std::atomic<bool> wanted = true;
    std::atomic<bool> started = false;
    std::atomic<std::size_t> rounds = 0;
    const std::string raised = raisedBy([&] {
        runBeside(
            [&] {
                // Unless oneThread is set, the first waits for the second to begin, so the throw
                // and the abandon land while the second's loop is running.
                if constexpr (!oneThread) {
                    while (!started.load()) {
                        std::this_thread::yield();
                    }
                }
                throw std::runtime_error("first");
            },
            [&] {
                started = true;
                while (wanted.load() && rounds < 1000000000) {
                    ++rounds;
                }
            },
            [&] { wanted = false; });
    });
    EXPECT_EQ(raised, "first");
    EXPECT_LT(rounds.load(), 1000000000u);
}

} // namespace
} // namespace zkv
