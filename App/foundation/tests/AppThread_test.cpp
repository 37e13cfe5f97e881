// Tests of CAppThread: enter and exit lines, names, exit codes, the start
// gate, self-deletion and the joins of destruction.
#include "foundation/AppThread.h"

#include "foundation/tests/RuntimeTraceCapture.h"
#include "platform/Event.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

constexpr uint32_t kAppThreadModule = 8;
constexpr uint32_t kWaitMs = 10000;  // bound on every wait for another thread

// Runs until stopped; Stop wakes it.
class WaitingThread : public CAppThread {
public:
    explicit WaitingThread(const char* name, uint8_t autoDelete = 0) : CAppThread(5000, 0, name, autoDelete) {}
    ~WaitingThread() override {
        StopAndWake(GetExitCode());
        Join();
    }

    uint32_t Run() override {
        ++runs;
        osName = platform::CurrentThreadName();
        entered.Set();
        while (m_bRun != 0)
            wake.Wait(platform::kInfinite);
        return 99;  // ignored: the exit code is Stop's
    }

    void StopAndWake(uint32_t code) {
        Stop(code);
        wake.Set();
    }

    std::atomic<int> runs{0};
    std::string osName;  // written by Run before entered is set
    platform::Event entered{platform::EventReset::kManual, false};
    platform::Event wake{platform::EventReset::kAuto, false};
};

TEST(AppThreadTest, EnterAndExitLinesShowThe31FirstCharactersAndTheSystemName15) {
    CRuntimeTraceCapture capture({kAppThreadModule});
    const std::string name = "ThreadNameOfFortyCharactersForTheLines!!";
    ASSERT_EQ(name.size(), 40u);
    {
        WaitingThread thread(name.c_str());
        thread.Start();
        ASSERT_EQ(thread.entered.Wait(kWaitMs), platform::kWaitObject0);
        EXPECT_EQ(thread.osName, name.substr(0, 15));
        EXPECT_EQ(std::string(thread.GetName()), name);
        thread.StopAndWake(0);
        thread.Join();
    }
    const std::string shown = name.substr(0, 31);
    EXPECT_EQ(capture.CountEndingWith("Thread '" + shown + "' enter...\n"), 1u);
    EXPECT_EQ(capture.CountEndingWith("Thread '" + shown + "' exit!\n"), 1u);
    for (const std::string& line : capture.Lines())
        EXPECT_NE(line.find("AppThread.cpp."), std::string::npos) << line;
}

TEST(AppThreadTest, NoLinesWhenTheModuleIsOff) {
    CRuntimeTraceCapture capture({});
    WaitingThread thread("Quiet");
    thread.Start();
    thread.StopAndWake(0);
    thread.Join();
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(AppThreadTest, TheThreadEndsWithStopsExitCodeAndTheObjectSurvives) {
    WaitingThread thread("ExitCode");
    uint32_t code = 0;
    EXPECT_FALSE(thread.GetThreadExitCode(code));  // not started
    thread.Start();
    thread.Start();  // the second Start lets nothing run twice
    ASSERT_EQ(thread.entered.Wait(kWaitMs), platform::kWaitObject0);
    EXPECT_FALSE(thread.GetThreadExitCode(code));  // still running
    thread.StopAndWake(7);
    thread.Join();
    ASSERT_TRUE(thread.GetThreadExitCode(code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(thread.GetExitCode(), 7u);
    EXPECT_EQ(thread.runs.load(), 1);
    thread.Start();  // an ended thread cannot run again
    thread.Join();
    EXPECT_EQ(thread.runs.load(), 1);
}

TEST(AppThreadTest, AThreadDeletedBeforeStartNeverRuns) {
    CRuntimeTraceCapture capture({kAppThreadModule});
    auto* thread = new WaitingThread("NeverStarted");
    delete thread;  // joins the thread held at its gate; a hang here fails the test by its watchdog
    EXPECT_TRUE(capture.Lines().empty());
}

// Deletes its own object from Run, or (with auto-delete) is deleted after Run.
class SelfOwnedThread : public CAppThread {
public:
    SelfOwnedThread(CRuntimeTraceCapture& capture, platform::Event& gone, uint8_t autoDelete, bool deleteInRun)
        : CAppThread(8192, 0, deleteInRun ? "DeletesItself" : "AutoDelete", autoDelete),
          m_capture(capture),
          m_gone(gone),
          m_deleteInRun(deleteInRun) {}
    ~SelfOwnedThread() override {
        m_capture.Mark("destroyed");
        ++destructions;
        m_gone.Set();
    }
    uint32_t Run() override {
        Stop(5);
        if (m_deleteInRun)
            delete this;
        return 0;
    }

    static inline std::atomic<int> destructions{0};

private:
    CRuntimeTraceCapture& m_capture;
    platform::Event& m_gone;
    bool m_deleteInRun;
};

TEST(AppThreadTest, AutoDeleteDeletesTheObjectAfterTheExitLine) {
    CRuntimeTraceCapture capture({kAppThreadModule});
    platform::Event gone(platform::EventReset::kManual, false);
    SelfOwnedThread::destructions = 0;
    (new SelfOwnedThread(capture, gone, 1, false))->Start();
    ASSERT_EQ(gone.Wait(kWaitMs), platform::kWaitObject0);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Thread 'AutoDelete' enter...\n"), std::string::npos);
    EXPECT_NE(lines[1].find("Thread 'AutoDelete' exit!\n"), std::string::npos);
    EXPECT_EQ(lines[2], "destroyed");
    EXPECT_EQ(SelfOwnedThread::destructions.load(), 1);
}

TEST(AppThreadTest, AnObjectDeletedDuringRunIsNotDeletedAgain) {
    for (uint8_t autoDelete : {0, 1}) {
        CRuntimeTraceCapture capture({kAppThreadModule});
        platform::Event gone(platform::EventReset::kManual, false);
        SelfOwnedThread::destructions = 0;
        (new SelfOwnedThread(capture, gone, autoDelete, true))->Start();
        ASSERT_EQ(gone.Wait(kWaitMs), platform::kWaitObject0);
        // The exit line comes from the procedure's own copy of the name, after
        // the object is gone; wait for it so that the thread has let go.
        for (int i = 0; i < 100000 && capture.CountEndingWith("Thread 'DeletesItself' exit!\n") == 0; ++i)
            std::this_thread::yield();
        EXPECT_EQ(capture.CountEndingWith("Thread 'DeletesItself' exit!\n"), 1u);
        EXPECT_EQ(SelfOwnedThread::destructions.load(), 1) << int(autoDelete);
    }
}

}  // namespace
