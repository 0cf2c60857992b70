#pragma once
// The application's queue of deferred calls and its message-driven timers.
// A deferred call runs from the GUI thread's event loop after the event that
// queued it has returned, also inside a nested loop (a modal dialog).

#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

// Queues call for the GUI thread; safe to call from any thread.
void QueueAsyncCall(std::function<void()> call);
// Handles the pending events and deferred calls of the GUI thread.
void ProcessMessages();
// Handles pending events until no deferred call is left (bounded), so that
// objects freed through the queue are gone; for shutdown and tests.
void FlushDeferredCalls();

// A message-driven timer of the GUI thread: OnTimer runs every Interval
// milliseconds while Enabled is set and a handler is assigned.
class TTimer {
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t value);
    const std::function<void()>& OnTimer() const { return FOnTimer; }
    void SetOnTimer(std::function<void()> handler);
    // True while the underlying timer counts down.
    bool IsActive() const;

private:
    void update();

    bool FEnabled = true;
    uint32_t FInterval = 1000;
    std::function<void()> FOnTimer;
    std::unique_ptr<QTimer> FTimer;
};
