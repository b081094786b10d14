/*
 * Tests the coroutine helpers of core/async with timer-driven tasks: runSync returning a result or
 * rethrowing, and giving up after its own limit; withTimeout giving nullopt without cancelling the
 * slow task; detach passing failures to the error handler with their label; and FirstOf racing
 * signals against a deadline. CapturedFailures swaps the process-wide detached error handler for
 * one that records messages, and it puts the saved handler back when destroyed. A test that uses
 * it must keep it alive until its waitUntil has seen the failure.
 */
#include "core/async.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace tarnel;

namespace {

QCoro::Task<int> valueAfter(int value, Millis delay)
{
    co_await sleepFor(delay);
    co_return value;
}

QCoro::Task<int> failAfter(Millis delay)
{
    co_await sleepFor(delay);
    // The throw comes after a suspension, so the failure surfaces while the task is awaited.
    throw std::runtime_error("boom");
}

QCoro::Task<> setFlagAfter(bool *flag, Millis delay)
{
    co_await sleepFor(delay);
    *flag = true;
}

struct CapturedFailures {
    CapturedFailures()
    {
        saved = detachedErrorHandler();
        // The handler captures this, so it records only while the object is alive; the destructor
        // reinstalls the saved handler.
        detachedErrorHandler() = [this](std::exception_ptr e, const QString &label) {
            texts << label + QStringLiteral(": ") + describeException(e);
        };
    }
    ~CapturedFailures() { detachedErrorHandler() = saved; }
    DetachedErrorHandler saved;
    QStringList texts;
};

} // namespace

TEST(Async, RunSyncReturnsValueAndRethrows)
{
    EXPECT_EQ(runSync(valueAfter(7, 5ms)), 7);
    EXPECT_THROW(runSync(failAfter(5ms)), std::runtime_error);
}

TEST(Async, RunSyncGivesUpInsteadOfHanging)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runSync(valueAfter(1, 5s), 100ms), RunSyncTimeout);
    // Two seconds is far below the task's five, so a runSync that waited for the task would fail
    // here.
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(Async, WithTimeoutDoesNotCancelTheSlowTask)
{
    bool finished = false;
    const bool inTime = runSync(withTimeout(setFlagAfter(&finished, 200ms), 20ms));
    EXPECT_FALSE(inTime);
    // Checked right after the 20 ms limit, while the 200 ms task is still sleeping.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(waitUntil([&] { return finished; }, 2s)) << "the task must run on after the limit";
}

TEST(Async, WithTimeoutPassesValueAndFailureWhenInTime)
{
    EXPECT_EQ(runSync(withTimeout(valueAfter(3, 1ms), 1s)), std::optional<int>(3));
    EXPECT_THROW(runSync(withTimeout(failAfter(1ms), 1s)), std::runtime_error);
    // A 300 ms task against a 10 ms limit gives nullopt rather than the value.
    EXPECT_EQ(runSync(withTimeout(valueAfter(3, 300ms), 10ms)), std::nullopt);
}

TEST(Async, LateFailureAfterTimeLimitIsReportedNotLost)
{
    CapturedFailures failures;
    // The 5 ms limit ends the wait before the 50 ms failure, which must then reach the handler.
    EXPECT_EQ(runSync(withTimeout(failAfter(50ms), 5ms)), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !failures.texts.isEmpty(); }, 2s));
    EXPECT_TRUE(failures.texts.first().contains(QStringLiteral("boom")));
}

TEST(Async, DetachReportsFailureWithItsLabel)
{
    CapturedFailures failures;
    detach(failAfter(1ms), QStringLiteral("refresh"));
    ASSERT_TRUE(waitUntil([&] { return !failures.texts.isEmpty(); }, 2s));
    EXPECT_EQ(failures.texts.first(), QStringLiteral("refresh: boom"));
}

TEST(Async, FirstOfTakesTheFirstSignalOrTheDeadline)
{
    QTimer a, b;
    a.setSingleShot(true);
    b.setSingleShot(true);
    auto race = [](QTimer *x, QTimer *y, Millis limit) -> QCoro::Task<int> {
        FirstOf first(limit);
        first.on(x, &QTimer::timeout, 1).on(y, &QTimer::timeout, 2);
        co_return co_await first;
    };
    a.start(10);
    b.start(200);
    EXPECT_EQ(runSync(race(&a, &b, 1s)), 1);
    a.start(300);
    b.start(300);
    // Both timers fire at 300 ms, after the 20 ms deadline, so the race yields FirstOf::Timeout.
    EXPECT_EQ(runSync(race(&a, &b, 20ms)), FirstOf::Timeout);
}
