// The termination signals arrive as events, in order, and their former handling comes back.
#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QTest>

#include <vector>

#include "platform/qt/termination_signals.h"

namespace korvane::platform {
namespace {

// Raises the three signals in its own process and checks that their numbers reach the callback in
// the order raised, and only once the event loop runs. SIGHUP is set to be ignored beforehand, so
// that reading its handling after the inner scope shows whether the destructor put the former one
// back.
TEST(TerminationSignals, EachSignalArrivesOnceFromTheEventLoopAndTheFormerHandlingReturns) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        std::vector<int> seen;
        TerminationSignals endSignals([&](int signal) { seen.push_back(signal); });
        ASSERT_TRUE(endSignals.active()) << endSignals.lastError();
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.active()) << "one instance at a time";

        // raise() returns only after the handler has run, so an empty list below means the number
        // was set aside.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_TRUE(seen.empty()) << "nothing runs inside the handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, 5000));
        EXPECT_EQ(seen, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace korvane::platform
