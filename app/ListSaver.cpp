/*
 * Saves images of the scan list one after another on a single background thread that the
 * constructor starts. Submit parks a job as the one pending job and wakes run(), which takes it,
 * writes or creates the file, hands the image to KeepScanListImage and records an outcome. The
 * mutex guards FPending, FWriting, FStop and FOutcomes. The Written callback tells the owner to
 * call TakeOutcomes. Wait and Idle report when the queue has drained.
 */
#include "app/ListSaver.h"

#include "core/zetypes.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <exception>
#include <utility>

TListSaver::TListSaver(std::function<void()> Written) : FWritten(std::move(Written))
{
    // The thread starts last, so it only sees members that are already built.
    FThread = std::thread([this]() { run(); });
}

TListSaver::~TListSaver()
{
    {
        std::lock_guard<std::mutex> guard(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    // run() returns only once FPending is empty, so a job still waiting is written before the join
    // returns.
    FThread.join();
}

void TListSaver::Submit(TJob Job)
{
    {
        std::lock_guard<std::mutex> guard(FMutex);
        // Merging keeps the file names of a replaced job, so their outcome still reports them.
        // Names already in the new job are not added twice.
        if (FPending) {
            // The newer image holds the older one's entries too.
            for (std::string& name : FPending->Files)
                if (std::find(Job.Files.begin(), Job.Files.end(), name) == Job.Files.end())
                    Job.Files.push_back(std::move(name));
        }
        FPending = std::move(Job);
    }
    FWake.notify_all();
}

void TListSaver::Wait()
{
    std::unique_lock<std::mutex> guard(FMutex);
    // Does not wait for outcomes to be taken; Idle does check that.
    FIdle.wait(guard, [this]() { return !FPending && !FWriting; });
}

bool TListSaver::Idle() const
{
    std::lock_guard<std::mutex> guard(FMutex);
    return !FPending && !FWriting && FOutcomes.empty();
}

std::vector<TListSaver::TOutcome> TListSaver::TakeOutcomes()
{
    std::lock_guard<std::mutex> guard(FMutex);
    return std::exchange(FOutcomes, {});
}

void TListSaver::run()
{
    for (;;) {
        TJob job;
        {
            std::unique_lock<std::mutex> guard(FMutex);
            // If a stop and a job come together, the job wins; the loop ends only when nothing is
            // pending.
            FWake.wait(guard, [this]() { return FPending || FStop; });
            if (!FPending)
                return;
            job = std::move(*FPending);
            FPending.reset();
            // FWriting is set under the same lock that clears FPending, so Wait never sees a
            // moment with neither set.
            FWriting = true;
        }
        TOutcome outcome;
        outcome.Files = std::move(job.Files);
        try {
            // Once a create found the file taken, every later job skips the write and reports
            // TakenByOther.
            if (FTaken) {
                outcome.TakenByOther = true;
            } else if (job.Create && !FCreated) {
                // A null lock means the file could not be made as this instance's own, so the
                // saver marks it taken.
                outcome.Lock = CreateScanListImage(job.FileName, *job.Image);
                FCreated = outcome.Lock != nullptr;
                FTaken = outcome.TakenByOther = !FCreated;
                outcome.Ok = FCreated;
            } else {
                WriteScanListImage(job.FileName, *job.Image);
                outcome.Ok = true;
            }
        } catch (const Exception& e) {
            outcome.Error = e.Message();
        } catch (const std::exception& e) {
            outcome.Error = e.what();
        }
        // Runs whether or not the write threw, so the image is handed on in every case.
        KeepScanListImage(std::move(job.Image));
        {
            std::lock_guard<std::mutex> guard(FMutex);
            FOutcomes.push_back(std::move(outcome));
            FWriting = false;
        }
        FIdle.notify_all();
        // Called outside the lock, so the callback may call TakeOutcomes or Idle without
        // deadlocking on FMutex.
        if (FWritten)
            FWritten();
    }
}
