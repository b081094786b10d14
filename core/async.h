// Coroutine helpers for the single-threaded Qt event loop.
//
// Facts these helpers exist for: a dropped QCoro::Task still runs but its exception is lost;
// QCoro::waitFor hangs when the task throws; the default coarse QTimer fires early.
#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

namespace tarnel {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Receives the failure of a task started with `detach`. Tests replace it to see failures.
using DetachedErrorHandler = std::function<void(std::exception_ptr, const QString &label)>;
DetachedErrorHandler &detachedErrorHandler();

// Text of the exception behind `e`, for reports.
QString describeException(std::exception_ptr e);

namespace detail {
template <class T> struct Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    bool abandoned = false; // nobody waits any more
    std::function<void()> onDone;
    QTimer timer;
};

// Runs `t` to its end on its own and parks the result in the shared outcome.
template <class T> QCoro::Task<> watch(QCoro::Task<T> t, std::shared_ptr<Outcome<T>> st)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(t);
            st->value.emplace();
        } else {
            st->value.emplace(co_await std::move(t));
        }
    } catch (...) {
        st->error = std::current_exception();
    }
    st->done = true;
    st->timer.stop();
    if (st->abandoned && st->error)
        detachedErrorHandler()(st->error, QStringLiteral("late result after a time limit"));
    if (auto cb = std::exchange(st->onDone, nullptr))
        cb();
}

template <class T> struct DoneOrTimeout {
    DoneOrTimeout(std::shared_ptr<Outcome<T>> s, Millis t) : st(std::move(s)), timeout(t) {}
    std::shared_ptr<Outcome<T>> st;
    Millis timeout;
    bool await_ready() const noexcept { return st->done; }
    void await_suspend(std::coroutine_handle<> h)
    {
        st->onDone = [h] { h.resume(); };
        st->timer.setSingleShot(true);
        st->timer.setTimerType(Qt::PreciseTimer);
        // weak_ptr: the state owns the timer, the timer's slot must not own the state.
        QObject::connect(&st->timer, &QTimer::timeout, [w = std::weak_ptr(st)] {
            if (auto s = w.lock()) {
                s->abandoned = true;
                if (auto cb = std::exchange(s->onDone, nullptr))
                    cb();
            }
        });
        st->timer.start(timeout);
    }
    void await_resume() const noexcept {}
};
} // namespace detail

// Starts `task` without waiting for it; a failure goes to `detachedErrorHandler`.
template <class T> void detach(QCoro::Task<T> task, QString label = {})
{
    [](QCoro::Task<T> t, QString name) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            detachedErrorHandler()(std::current_exception(), name);
        }
    }(std::move(task), std::move(label));
}

// Waits at most `timeout` for `task` without cancelling it: on time-out the result is
// nullopt and the task goes on to its end (a late failure is reported, not lost).
template <class T> QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, Millis timeout)
{
    auto st = std::make_shared<detail::Outcome<T>>();
    detail::watch(std::move(task), st);
    co_await detail::DoneOrTimeout<T>(st, timeout);
    if (!st->done)
        co_return std::nullopt;
    if (st->error)
        std::rethrow_exception(st->error);
    co_return std::move(*st->value);
}

// The void form: true when the task finished in time.
QCoro::Task<bool> withTimeout(QCoro::Task<void> task, Millis timeout);

// Suspends for `delay` on a precise timer.
QCoro::Task<> sleepFor(Millis delay);

struct RunSyncTimeout : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Drives `task` to its end from a test or from main: rethrows its failure, and gives up
// with RunSyncTimeout after `limit` instead of hanging.
template <class T> T runSync(QCoro::Task<T> task, Millis limit = 10s)
{
    auto st = std::make_shared<detail::Outcome<T>>();
    detail::watch(std::move(task), st);
    if (!st->done) {
        QEventLoop loop;
        st->onDone = [&loop] { loop.quit(); };
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
        guard.start(limit);
        loop.exec();
        st->onDone = nullptr;
    }
    if (!st->done) {
        st->abandoned = true;
        throw RunSyncTimeout("the task did not finish in time");
    }
    if (st->error)
        std::rethrow_exception(st->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*st->value);
}

// Runs the event loop until `condition` holds or `limit` passes; returns the condition.
bool waitUntil(const std::function<bool()> &condition, Millis limit = 10s);

// Waits for the first of several signals or a deadline. Resumption is queued, so the
// waiting code never runs inside the sender's emit. Connect before starting the operation.
class FirstOf {
public:
    static constexpr int Timeout = -1;
    static constexpr int Pending = -2;

    // A negative timeout waits without a deadline.
    explicit FirstOf(Millis timeout);
    FirstOf(const FirstOf &) = delete;
    FirstOf &operator=(const FirstOf &) = delete;

    template <class Obj, class Signal> FirstOf &on(const Obj *obj, Signal sig, int id)
    {
        // The slot takes no arguments: binding a private-signal tag (QTimer::timeout) by
        // reference is undefined behaviour, since Qt passes a null pointer for it.
        QObject::connect(obj, sig, &m_ctx, [this, id] { fire(id); }, Qt::QueuedConnection);
        return *this;
    }

    struct Awaiter {
        explicit Awaiter(FirstOf *f) : f(f) {}
        FirstOf *f;
        bool await_ready() const noexcept { return f->m_winner != Pending; }
        void await_suspend(std::coroutine_handle<> h);
        int await_resume() const noexcept { return f->m_winner; }
    };
    Awaiter operator co_await() & { return Awaiter(this); }
    int winner() const { return m_winner; }

private:
    void fire(int id);
    QObject m_ctx; // receiver of every connection: pending queued calls die with it
    QTimer m_timer;
    bool m_forever = false;
    int m_winner = Pending;
    std::coroutine_handle<> m_handle;
};

// Deletes a QObject through the event loop: never delete a reply or a process in its own signal.
struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};
template <class T> using LaterPtr = std::unique_ptr<T, DeleteLater>;

} // namespace tarnel
