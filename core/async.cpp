/*
 * Out-of-line parts of the coroutine helpers: the process-wide handler that reports failed
 * detached tasks through diagnostic, exception text for reports, the void form of withTimeout, a
 * precise sleep, a blocking wait that spins a local event loop, and FirstOf's timer and
 * first-event-wins resumption. FirstOf's constructor prepares the deadline, await_suspend stores
 * the waiting handle and starts the timer, and fire records the first id and resumes that handle.
 */
#include "core/async.h"

#include "core/diagnostics.h"

namespace tarnel {

DetachedErrorHandler &detachedErrorHandler()
{
    // A function-local static, built on the first call and returned by reference, so assigning to
    // the result replaces the handler for every later detach and every late failure after a time
    // limit.
    static DetachedErrorHandler handler = [](std::exception_ptr e, const QString &label) {
        diagnostic(QStringLiteral("background task %1 failed: %2").arg(label, describeException(e)));
    };
    return handler;
}

QString describeException(std::exception_ptr e)
{
    try {
        // Rethrowing is the only way to look inside an exception_ptr: std::exception subclasses
        // give their what() text, and anything else gets a fixed label.
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

QCoro::Task<bool> withTimeout(QCoro::Task<void> task, Millis timeout)
{
    auto st = std::make_shared<detail::Outcome<void>>();
    detail::watch(std::move(task), st);
    co_await detail::DoneOrTimeout<void>(st, timeout);
    // Not done means the time-out came first; the task keeps running under watch, and because
    // abandoned is set, a later failure goes to the detached handler.
    if (!st->done)
        co_return false;
    if (st->error)
        std::rethrow_exception(st->error);
    co_return true;
}

QCoro::Task<> sleepFor(Millis delay)
{
    // Not qCoro(&timer, &QTimer::timeout): its slot binds the private-signal tag (UB).
    FirstOf elapsed(delay);
    co_await elapsed;
}

bool waitUntil(const std::function<bool()> &condition, Millis limit)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.quit(); });
    // Polling every 5 ms ends the loop soon after the condition turns true, and the guard ends it
    // at limit; the final call reports the condition as it is then.
    poll.start(5);
    guard.start(limit);
    loop.exec();
    return condition();
}

FirstOf::FirstOf(Millis timeout)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    // With a negative timeout the timer is never started, so only a connected signal can end the
    // wait; pingOnce relies on this.
    m_forever = timeout.count() < 0;
    if (!m_forever)
        m_timer.setInterval(timeout);
    QObject::connect(&m_timer, &QTimer::timeout, &m_ctx, [this] { fire(Timeout); });
}

void FirstOf::Awaiter::await_suspend(std::coroutine_handle<> h)
{
    f->m_handle = h;
    // Started here rather than in the constructor, so the deadline counts from the first
    // suspension; the isActive check keeps a second await from restarting it.
    if (!f->m_forever && !f->m_timer.isActive())
        f->m_timer.start();
}

void FirstOf::fire(int id)
{
    // Only the first event counts; later signals or a late timer tick are ignored.
    if (m_winner != Pending)
        return;
    m_winner = id;
    m_timer.stop();
    // When fire comes before any await, the handle is empty and await_ready later sees the winner;
    // exchange leaves no handle to resume twice.
    if (auto h = std::exchange(m_handle, {}))
        h.resume();
}

} // namespace tarnel
