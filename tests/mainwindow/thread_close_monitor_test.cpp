#include "mainwindow/thread_close_monitor.h"

#include "app/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace Orvantel;
using namespace std::chrono;

namespace {

// Catches the log lines of the monitor through the debug log file.
struct Log_Capture {
    Log_Capture()
    {
        path = std::string(std::getenv("HOME")) + "/monitor.log";
        open_log_file(path);
        file_log_enabled = true;
    }
    ~Log_Capture()
    {
        file_log_enabled = false;
        close_log_file();
    }
    std::string text() const
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

} // namespace

TEST(Kill_Monitor, AThreadThatStopsInTimeIsJoinedWithoutTheForceLine)
{
    Log_Capture log;
    std::atomic<bool> run{true};
    Engine_Thread thread([&] {
        while (run)
            std::this_thread::sleep_for(milliseconds(5));
    });
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(50));
        run = false;
    });
    EXPECT_EQ(stop_engine_thread(thread, 2000, 20), Stop_Result::stopped);
    stopper.join();
    EXPECT_FALSE(thread.joinable());
    EXPECT_NE(log.text().find("Great! Kill monitor was not needed"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("Force terminating"), std::string::npos);
}

TEST(Kill_Monitor, ADriverCallThatNeverReturnsIsGivenUpAndTheCallerReleased)
{
    Log_Capture log;
    // Stands in for a camera library call that blocks for good; released at the end of the
    // test only so the process exits tidily.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto thread = std::make_unique<Engine_Thread>([release] {
        while (!*release)
            std::this_thread::sleep_for(milliseconds(5));
    });
    const auto start = steady_clock::now();
    auto stopping = std::async(std::launch::async, [&] { return stop_engine_thread(*thread, 300, 20); });
    // The call never returns by itself: a stop that waited for it would be held until the
    // release below.
    const bool released = stopping.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    if (!released)
        *release = true;
    EXPECT_TRUE(released) << "the GUI thread is released after the time-out";
    EXPECT_EQ(stopping.get(), Stop_Result::abandoned);
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - start).count(), 280);
    EXPECT_FALSE(thread->joinable()) << "detached";
    EXPECT_NE(log.text().find("Force terminating to avoid lockup"), std::string::npos);
    EXPECT_EQ(log.text().find("Great!"), std::string::npos);
    thread.reset();   // destroying the handle of a given-up thread is safe
    *release = true;
    std::this_thread::sleep_for(milliseconds(30));
}

TEST(Kill_Monitor, NoThreadOrAFinishedOneChangesNothing)
{
    Engine_Thread quick([] {});
    EXPECT_TRUE(quick.wait_finished(2000));
    EXPECT_EQ(stop_engine_thread(quick, 1000, 10), Stop_Result::stopped);
    EXPECT_EQ(stop_engine_thread(quick, 1000, 10), Stop_Result::no_thread);
}

TEST(Kill_Monitor, MonitorFlagsAfterACleanClose)
{
    ThreadClose_Monitor monitor(1000, 10);
    std::thread watcher([&] { monitor.watch(); });
    std::this_thread::sleep_for(milliseconds(30));
    monitor.confirm_closed();
    watcher.join();
    EXPECT_TRUE(monitor.threads_closed);
    EXPECT_FALSE(monitor.monitor_running);
    EXPECT_FALSE(monitor.killed);
}
