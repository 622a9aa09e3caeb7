// PostQueuedCall: runs a callable later on the thread of a QObject, through
// Qt's event queue (Qt::QueuedConnection), posted from any thread.
//
// Qt's queue orders everything the posting thread did before the post before
// the call, with a lock inside Qt's own libraries. Debian builds those
// without ThreadSanitizer, which does not see that lock: under it, the
// callable's captures, written by the posting thread into Qt's call object
// and read by the target's thread, would read as a race (and so would
// whatever the posting thread wrote before the post and the call reads). The
// wrapper tells ThreadSanitizer the order Qt gives: each copy of it releases
// at the end of its construction (the copy inside Qt's call object is the
// posting thread's last write to it), and acquires before the call and in
// its destructor (on the target's thread, before the call object is freed).
// Nothing else is ordered, so a race with a third thread is still reported.
// Outside ThreadSanitizer builds the wrapper adds nothing.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define QUEUED_CALL_TELLS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUEUED_CALL_TELLS_TSAN 1
#endif
#endif
#ifdef QUEUED_CALL_TELLS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace queuedcall {

template <class F>
class CHandOff {
public:
    explicit CHandOff(F fn) : m_fn(std::move(fn)) { Release(); }
    CHandOff(CHandOff&& other) : m_fn(std::move(other.m_fn)) { Release(); }
    CHandOff(const CHandOff& other) : m_fn(other.m_fn) { Release(); }
    CHandOff& operator=(const CHandOff&) = delete;
    ~CHandOff() { Acquire(); }

    void operator()() {
        Acquire();
        m_fn();
    }

private:
    void Release() {
#ifdef QUEUED_CALL_TELLS_TSAN
        __tsan_release(this);
#endif
    }
    void Acquire() {
#ifdef QUEUED_CALL_TELLS_TSAN
        __tsan_acquire(this);
#endif
    }

    F m_fn;
};

}  // namespace queuedcall

// Posts fn (a callable without arguments) to run on target's thread once its
// event loop gets there; false when Qt refused the post (as
// QMetaObject::invokeMethod). A call still queued when target goes is
// dropped with it.
template <class F>
bool PostQueuedCall(QObject* target, F fn) {
    return QMetaObject::invokeMethod(target, queuedcall::CHandOff<F>(std::move(fn)), Qt::QueuedConnection);
}
