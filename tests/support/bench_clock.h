// Clocks for the timed benchmark drivers: medians of repeated runs and the process's CPU time
// while the event loop runs.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace tarnel::test {

// Median wall time of `runs` calls of `once`, in microseconds.
inline double medianMicros(int runs, const std::function<void()> &once)
{
    std::vector<double> times;
    times.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        once();
        times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[size_t(runs / 2)];
}

inline double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Median wall and process CPU time of `runs` calls, in microseconds. On a busy machine the
// wall time also counts the waits for a core; the CPU time is the work itself.
struct Medians {
    double wallUs;
    double cpuUs;
};
inline Medians medianTimes(int runs, const std::function<void()> &once)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double cpuStart = processCpuSeconds();
        t.start();
        once();
        wall.push_back(double(t.nsecsElapsed()) / 1000.0);
        cpu.push_back((processCpuSeconds() - cpuStart) * 1e6);
    }
    const auto median = [runs](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + runs / 2, v.end());
        return v[size_t(runs / 2)];
    };
    return {median(wall), median(cpu)};
}

// CPU seconds the process spends while the event loop runs for `ms`.
inline double cpuWhileRunning(int ms)
{
    const double start = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return processCpuSeconds() - start;
}

} // namespace tarnel::test
