// Lock, wait events, WaitForEvents and the thread base.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <pthread.h>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "CriticalSection.h"
#include "EventBase.h"
#include "ExceptionBase.h"
#include "ThreadBase.h"

namespace {

// Exercises the recursive lock, the pipe-backed wait event, the multi-handle wait and the thread
// base built on them. A set event keeps one byte in its pipe, which makes its descriptor readable
// for WaitForEvents; that call returns the index of one ready handle and parks further results in
// the handles' pending fields. CTestThread combines the parts: its Run loop waits on a stop and a
// wake event and acknowledges each wake-up. Waits that ought to succeed use this long limit, so a
// slow machine does not fail them while a hang still ends.
const unsigned kGenerousMs = 10000;

// Waits for one event with a generous deadline; true when it fired.
bool WaitFor(CWaitEvent& event)
{
    LINUX_EVENT_HANDLE* handles[] = {event.GetNativeEvent()};
    int rc = CThreadBase::WaitForEvents(handles, 1, kGenerousMs);
    // The wait leaves its result in the handle, so it is cleared for the next look. The event
    // itself stays set: the caller must Reset it before waiting for a new signal.
    event.GetNativeEvent()->revents = 0;
    return rc == 0;
}

int BytesInPipe(CWaitEvent& event)
{
    int n = -1;
    // FIONREAD counts the unread bytes without taking them out, so looking does not change the
    // event's state. A failed call gives -1, which cannot be mistaken for an empty pipe.
    if (ioctl(event.GetNativeEvent()->fd, FIONREAD, &n) != 0)
        return -1;
    return n;
}

}  // namespace

TEST(CriticalSectionTest, RecursiveLockAndScopedHolderSerialiseThreads)
{
    CSCriticalSection cs;
    cs.Lock();
    cs.Lock();  // same thread again: must not block
    cs.Unlock();
    cs.Unlock();

    { CCriticalSectionProtectScope nothing(nullptr); }

    // A plain long on purpose: were the lock not exclusive, the two threads could lose increments
    // and end below 2 * 20000 = 40000.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CCriticalSectionProtectScope outer(&cs);
            // Leaving this inner scope must not free the lock while the outer holder still has it.
            CCriticalSectionProtectScope inner(&cs);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(WaitEventTest, InitialStateAndNativeHandle)
{
    CWaitEvent unset(false);
    CWaitEvent set(true);
    EXPECT_FALSE(unset.IsSet());
    EXPECT_TRUE(set.IsSet());
    const LINUX_EVENT_HANDLE* h = unset.GetNativeEvent();
    EXPECT_GE(h->fd, 0);
    EXPECT_EQ(h->events, POLLIN | POLLPRI | POLLERR | POLLHUP);
    EXPECT_EQ(h->revents, 0);
    EXPECT_EQ(h->pending, 0);
    // On a non-blocking descriptor, reading an empty pipe returns at once instead of hanging the
    // caller.
    EXPECT_TRUE(fcntl(h->fd, F_GETFL) & O_NONBLOCK);
}

TEST(WaitEventTest, SetTwiceThenResetOnceLeavesItUnset)
{
    CWaitEvent event(false);
    event.Set();
    event.Set();
    EXPECT_TRUE(event.IsSet());
    // The second Set adds no byte. With two bytes in the pipe, a single Reset could leave the
    // descriptor readable while the event counts as unset.
    EXPECT_EQ(BytesInPipe(event), 1);
    event.Reset();
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(BytesInPipe(event), 0);
    event.Reset();  // resetting an unset event is harmless
    EXPECT_FALSE(event.IsSet());
    event.Set();
    EXPECT_TRUE(event.IsSet());
}

TEST(WaitEventTest, SetOnAnotherThreadIsSeenAndTheStateMatchesThePipe)
{
    CWaitEvent event(false);
    std::thread setter([&] { event.Set(); });
    setter.join();
    EXPECT_TRUE(event.IsSet());
    EXPECT_EQ(BytesInPipe(event), 1);
    EXPECT_TRUE(WaitFor(event));

    // Sets and resets racing on several threads: whatever the last one was,
    // the event's state and the pipe agree, and the pipe never holds more
    // than one byte.
    std::atomic<bool> tooMany(false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // Every third step resets, shifted by the thread number: thread 0 resets at i = 0,
                // 3, 6 and thread 1 at i = 2, 5, 8, so sets and resets keep meeting.
                if ((i + t) % 3 == 0)
                    event.Reset();
                else
                    event.Set();
                if (BytesInPipe(event) > 1)
                    tooMany = true;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(tooMany.load());
    // State and pipe are compared only after the joins. During the race they would be two separate
    // reads with room for another thread's change in between.
    EXPECT_EQ(BytesInPipe(event), event.IsSet() ? 1 : 0);
    // Whatever state the race ended in, one Reset and one Set must still move the pipe to exactly
    // zero and one byte.
    event.Reset();
    EXPECT_EQ(BytesInPipe(event), 0);
    event.Set();
    EXPECT_EQ(BytesInPipe(event), 1);
}

TEST(WaitForEventsTest, ZeroTimeOutWithNothingReadyTimesOut)
{
    CWaitEvent a(false), b(false);
    LINUX_EVENT_HANDLE* handles[] = {a.GetNativeEvent(), b.GetNativeEvent()};
    EXPECT_EQ(CThreadBase::WaitForEvents(handles, 2, 0), CThreadBase::WAIT_TIMED_OUT);
    EXPECT_EQ(a.GetNativeEvent()->revents, 0);
    EXPECT_EQ(b.GetNativeEvent()->revents, 0);
}

TEST(WaitForEventsTest, TwoReadyHandlesAreServedInOrderWithoutSecondPoll)
{
    CWaitEvent idle(false), first(true), second(true);
    LINUX_EVENT_HANDLE* handles[] = {idle.GetNativeEvent(), first.GetNativeEvent(),
                                     second.GetNativeEvent()};

    // One poll finds both set events. The lower index is returned with its result in revents, and
    // the other result is parked in pending for the next call.
    ASSERT_EQ(CThreadBase::WaitForEvents(handles, 3, 0), 1);
    EXPECT_EQ(first.GetNativeEvent()->revents, POLLIN);
    EXPECT_EQ(first.GetNativeEvent()->pending, 0);
    EXPECT_EQ(second.GetNativeEvent()->revents, 0);
    EXPECT_EQ(second.GetNativeEvent()->pending, POLLIN);
    EXPECT_EQ(idle.GetNativeEvent()->pending, 0);
    first.GetNativeEvent()->revents = 0;

    // Neither descriptor is ready any more: the kept result is served anyway.
    first.Reset();
    second.Reset();
    ASSERT_EQ(CThreadBase::WaitForEvents(handles, 3, 0), 2);
    EXPECT_EQ(second.GetNativeEvent()->revents, POLLIN);
    EXPECT_EQ(second.GetNativeEvent()->pending, 0);
    EXPECT_EQ(first.GetNativeEvent()->revents, 0);
    second.GetNativeEvent()->revents = 0;

    // Nothing kept and nothing ready: the next call polls and times out.
    EXPECT_EQ(CThreadBase::WaitForEvents(handles, 3, 0), CThreadBase::WAIT_TIMED_OUT);
}

TEST(WaitForEventsTest, ClosedDescriptorReportsPollNval)
{
    int fds[2];
    // Opening and closing a pipe gives a number that was valid a moment ago and is now unused.
    // Nothing may open a descriptor before the wait, or the number could be live again.
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    CSEventBase base;
    LINUX_EVENT_HANDLE h = {fds[0], POLLIN, 0, 0};
    base.SetNativeEvent(h);
    LINUX_EVENT_HANDLE* handles[] = {base.GetNativeEvent()};
    ASSERT_EQ(CThreadBase::WaitForEvents(handles, 1, 0), 0);
    // poll reports POLLNVAL although only POLLIN was asked for, so a dead descriptor ends the wait
    // instead of being passed over.
    EXPECT_EQ(base.GetNativeEvent()->revents, POLLNVAL);
}

TEST(WaitForEventsTest, PollTimeoutClampsLimitsAboveIntMax)
{
    // poll takes a signed number of milliseconds and waits forever on a negative one. INT_MAX + 1
    // = 2147483648 would turn negative as an int and make a finite wait endless, so finite limits
    // are capped at INT_MAX and INFINITE_WAIT alone becomes -1.
    const struct {
        unsigned limit;
        int poll;
    } cases[] = {{0, 0},
                 {10000, 10000},
                 {static_cast<unsigned>(INT_MAX), INT_MAX},
                 {static_cast<unsigned>(INT_MAX) + 1u, INT_MAX},
                 {CThreadBase::INFINITE_WAIT - 1, INT_MAX},
                 {CThreadBase::INFINITE_WAIT, -1}};
    for (const auto& c : cases) EXPECT_EQ(CThreadBase::PollTimeout(c.limit), c.poll) << c.limit;
}

namespace {

// An empty handler is enough: the default action of SIGUSR2 would end the process, and an ignored
// signal would not interrupt the wait.
void IgnoreSignal(int) {}

}  // namespace

// Signals that come more often than the time-out must not restart the wait
// with the whole time-out: the wait ends while they keep coming.
TEST(WaitForEventsTest, SignalsDoNotProlongATimedWait)
{
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

    std::atomic<bool> done(false);
    std::atomic<int> result(0);
    pthread_t waiterThread;
    std::atomic<bool> started(false);
    std::thread waiter([&] {
        // Stored before the started flag, which the main thread spins on, so the id is complete by
        // the time the first signal is sent.
        waiterThread = pthread_self();
        started = true;
        CWaitEvent idle(false);
        LINUX_EVENT_HANDLE* handles[] = {idle.GetNativeEvent()};
        result = CThreadBase::WaitForEvents(handles, 1, 300);
        done = true;
    });
    while (!started) std::this_thread::yield();
    // A signal every 20 ms for at most 20 s (the wait, restarted in full
    // after each, would never end before the signals stop).
    int sent = 0;
    // A wait of 300 ms should be over after about 15 signals. The cap of 1000 signals * 20 ms = 20
    // s keeps a wait that restarts from hanging the test.
    for (; sent < 1000 && !done; ++sent) {
        // The thread may finish just before this call. Its id stays valid because it is joined
        // only after the loop.
        pthread_kill(waiterThread, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read before the join, since after it the flag is true however late the wait ended.
    const bool endedWhileSignalled = done.load();
    waiter.join();
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_TRUE(endedWhileSignalled) << sent << " signals";
    EXPECT_EQ(result.load(), CThreadBase::WAIT_TIMED_OUT);
}

TEST(WaitForEventsTest, UnlimitedWaitReturnsWhenAnotherThreadSets)
{
    CWaitEvent idle(false), event(false);
    LINUX_EVENT_HANDLE* handles[] = {idle.GetNativeEvent(), event.GetNativeEvent()};
    // The setter may run before or during the wait. Either order works, because a set event stays
    // set until it is reset.
    std::thread setter([&] { event.Set(); });
    EXPECT_EQ(CThreadBase::WaitForEvents(handles, 2, CThreadBase::INFINITE_WAIT), 1);
    setter.join();
    EXPECT_EQ(event.GetNativeEvent()->revents, POLLIN);
}

namespace {

// Waits on its stop event and a wake-up event; counts wake-ups and runs.
class CTestThread : public CThreadBase {
public:
    CWaitEvent m_Started{false};
    CWaitEvent m_Wake{false};
    CWaitEvent m_Ack{false};
    std::atomic<int> m_iRuns{0};
    std::atomic<int> m_iWakes{0};
    std::atomic<bool> m_bInRun{false};

    // Run uses members of this class, so the thread must have ended before they are destroyed. The
    // base destructor would run too late for that.
    ~CTestThread() override
    {
        Stop();
        Join();
    }

    void Run() override
    {
        m_bInRun = true;
        ++m_iRuns;
        m_Started.Set();
        // The position decides the meaning of the result: 0 is the stop event and 1 the wake-up.
        LINUX_EVENT_HANDLE* handles[] = {GetStopEvent(), m_Wake.GetNativeEvent()};
        for (;;) {
            int rc = WaitForEvents(handles, 2, INFINITE_WAIT);
            if (rc != 1)
                break;  // stop event or failure
            m_Wake.GetNativeEvent()->revents = 0;
            // Reset and count come before the acknowledgement. The tester sets m_Wake again as
            // soon as it sees m_Ack, and a later Reset here would wipe out that new wake-up.
            m_Wake.Reset();
            ++m_iWakes;
            m_Ack.Set();
        }
        m_bInRun = false;
    }
};

}  // namespace

TEST(ThreadBaseTest, StartWakeStopAndJoin)
{
    CTestThread thread;
    thread.Start();
    ASSERT_TRUE(WaitFor(thread.m_Started));

    for (int i = 1; i <= 3; ++i) {
        thread.m_Wake.Set();
        ASSERT_TRUE(WaitFor(thread.m_Ack));
        // Without this the next round would see the old acknowledgement and could check the
        // counter before the thread has counted.
        thread.m_Ack.Reset();
        EXPECT_EQ(thread.m_iWakes.load(), i);
    }

    thread.Stop();
    thread.Join();
    EXPECT_FALSE(thread.m_bInRun.load());
    EXPECT_EQ(thread.m_iRuns.load(), 1);

    // The running flag stays set after Run has ended: Start does nothing.
    EXPECT_NO_THROW(thread.Start());
    thread.Join();
    EXPECT_EQ(thread.m_iRuns.load(), 1);
}

TEST(ThreadBaseTest, StartOfRunningThreadDoesNothing)
{
    CTestThread thread;
    thread.Start();
    ASSERT_TRUE(WaitFor(thread.m_Started));
    EXPECT_NO_THROW(thread.Start());
    EXPECT_NO_THROW(thread.Start());
    thread.Stop();
    thread.Join();
    EXPECT_EQ(thread.m_iRuns.load(), 1);
}

TEST(ThreadBaseTest, ConcurrentStartsCreateOneThread)
{
    CTestThread thread;
    std::thread a([&] { thread.Start(); });
    std::thread b([&] { thread.Start(); });
    a.join();
    b.join();
    // Whichever Start wins, one Run must signal here, and the count after the join shows that the
    // other call made no second one.
    ASSERT_TRUE(WaitFor(thread.m_Started));
    thread.Stop();
    thread.Join();
    EXPECT_EQ(thread.m_iRuns.load(), 1);
}

TEST(ThreadBaseTest, StopAndJoinOfUnstartedThreadDoNothing)
{
    CTestThread thread;
    thread.Stop();
    thread.Join();
    // The destructor calls Stop and Join once more, so both must also bear being repeated on a
    // thread that was never started.
    EXPECT_EQ(thread.m_iRuns.load(), 0);
}

TEST(ThreadBaseTest, DestroyingRunningThreadStopsAndJoinsIt)
{
    auto thread = std::make_unique<CTestThread>();
    thread->Start();
    ASSERT_TRUE(WaitFor(thread->m_Started));
    // Makes sure the thread really is inside Run, so the destructor has a live loop to stop.
    EXPECT_TRUE(thread->m_bInRun.load());
    thread.reset();  // returns only once Run has left
}
