// A call posted from another thread runs on the target's thread with what
// the posting thread wrote before the post, and (under ThreadSanitizer) the
// hand-off through Qt's event queue reads as ordered: the target's thread
// takes the call out of the queue without waking on the queue's eventfd,
// so ThreadSanitizer sees no ordering but the one PostQueuedCall gives it,
// and reports a race (exit 66 at once, as CI runs it) when that is missing.
// A call still queued when its target goes is dropped with it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "QueuedCall.h"

namespace {

struct SPosted {
    std::string text;
    QThread* ranOn = nullptr;
};

// Waits, without ordering anything for ThreadSanitizer, until the posting
// thread has posted, then runs the queued calls of every object on this
// thread until the call ran (wherever it went, so a call posted elsewhere
// fails the checks instead of hanging here).
void RunOnceThePostIsMade(const std::atomic<bool>& posted, const bool& ran) {
    while (!posted.load(std::memory_order_relaxed)) std::this_thread::yield();
    while (!ran) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

TEST(QueuedCall, APostFromAnotherThreadRunsOnTheTargetsThreadWithWhatWasWrittenBefore) {
    QObject target;
    auto data = std::make_unique<SPosted>();
    SPosted* raw = data.get();
    std::atomic<bool> posted{false};
    bool ran = false;
    std::string seen;
    std::thread poster([&]() {
        raw->text = "written before the post";
        EXPECT_TRUE(PostQueuedCall(&target, [raw, &seen, &ran]() {
            seen = raw->text;
            raw->ranOn = QThread::currentThread();
            ran = true;
        }));
        posted.store(true, std::memory_order_relaxed);
    });
    RunOnceThePostIsMade(posted, ran);
    poster.join();
    EXPECT_EQ(seen, "written before the post");
    EXPECT_EQ(raw->ranOn, target.thread());
}

TEST(QueuedCall, ACallStillQueuedWhenItsTargetGoesIsDroppedWithIt) {
    auto target = std::make_unique<QObject>();
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watch = owned;
    std::atomic<bool> posted{false};
    bool ran = false;
    std::thread poster([&]() {
        EXPECT_TRUE(PostQueuedCall(target.get(), [owned, &ran]() { ran = *owned == 7; }));
        posted.store(true, std::memory_order_relaxed);
    });
    while (!posted.load(std::memory_order_relaxed)) std::this_thread::yield();
    poster.join();
    owned.reset();
    ASSERT_FALSE(watch.expired());  // the queued call holds the last copy
    target.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired());
}

}  // namespace
