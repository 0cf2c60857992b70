/*
 * Runs functions later on the Qt event loop. Calls queued before a QCoreApplication exists wait in
 * a mutex-guarded list until ProcessMessages or FlushDeferredCalls runs them. Later calls are
 * posted to the application object, and a counter tracks how many have not run yet. TTimer wraps a
 * QTimer that runs its handler through GuardedCall, and only while it is enabled, has a nonzero
 * interval and has a handler.
 */
#include "platform/gui/Deferred.h"

#include "platform/gui/Application.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Calls queued before an application object exists.
std::mutex& earlyMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::function<void()>>& earlyCalls()
{
    static std::vector<std::function<void()>> calls;
    return calls;
}

std::atomic<int>& pendingCount()
{
    static std::atomic<int> n{0};
    return n;
}

void runEarlyCalls()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(earlyMutex());
        // The swap empties the shared list under the lock, so the calls run unlocked. A call that
        // queues another early call then lands in the next batch and does not deadlock.
        calls.swap(earlyCalls());
    }
    for (auto& c : calls)
        GuardedCall(c);
}

} // namespace

void QueueAsyncCall(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        std::lock_guard lock(earlyMutex());
        earlyCalls().push_back(std::move(call));
        return;
    }
    // The count rises before posting and falls before the call runs, so a call that queues another
    // keeps it above zero for FlushDeferredCalls.
    ++pendingCount();
    QMetaObject::invokeMethod(
        app,
        [c = std::move(call)]() {
            --pendingCount();
            GuardedCall(c);
        },
        Qt::QueuedConnection);
}

void ProcessMessages()
{
    runEarlyCalls();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void FlushDeferredCalls()
{
    runEarlyCalls();
    if (!QCoreApplication::instance())
        return;
    // A deferred free may queue further frees (an editor set frees its editors).
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pendingCount() == 0)
            break;
    }
}

TTimer::TTimer() : FTimer(std::make_unique<QTimer>())
{
    // The QTimer gets the default interval here but is not started until update runs.
    FTimer->setInterval(static_cast<int>(FInterval));
    QObject::connect(FTimer.get(), &QTimer::timeout, [this]() {
        if (FOnTimer)
            GuardedCall(FOnTimer);
    });
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool value)
{
    FEnabled = value;
    update();
}

void TTimer::SetInterval(uint32_t value)
{
    FInterval = value;
    FTimer->setInterval(static_cast<int>(value));
    update();
}

void TTimer::SetOnTimer(std::function<void()> handler)
{
    FOnTimer = std::move(handler);
    update();
}

bool TTimer::IsActive() const { return FTimer->isActive(); }

void TTimer::update()
{
    // Changing any property restarts the count, as the original timer does.
    FTimer->stop();
    if (FEnabled && FInterval > 0 && FOnTimer)
        FTimer->start();
}
