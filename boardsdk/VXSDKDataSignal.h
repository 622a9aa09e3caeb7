// The "data arrived" signal of a program that dispatches the SDK's events on
// its own thread (OnMessageReceived returning true, or a state handed from
// the delivering thread to the GUI thread): at most one such signal is
// pending at a time, however fast messages arrive. Without it every queued
// message posts an event of its own, and a flooding service fills the GUI
// thread's event queue faster than it can be emptied.
//
// The delivering thread calls Arm after it has stored what the slot is to
// see and emits only when Arm returns true. The slot calls Disarm before it
// reads or processes anything, so whatever arrives after that posts a new
// signal and nothing is left behind.
#pragma once

#include <atomic>

class CVXSDKDataSignal {
public:
    // True when no signal was pending: the caller emits one now.
    bool Arm() { return !m_bPending.exchange(true, std::memory_order_acq_rel); }
    // Called by the slot as its first act.
    void Disarm() { m_bPending.store(false, std::memory_order_release); }
    bool Pending() const { return m_bPending.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_bPending{false};
};
