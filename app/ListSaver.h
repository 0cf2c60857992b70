#pragma once
// Writes images of Scanlist.bin (taken on the GUI thread) on a thread of its
// own, one after the other, so that a save during the day holds the GUI
// thread only while the image is taken. An image handed over while another
// one waits replaces it: at most one waits.

#include "platform/Files.h"
#include "platform/Streams.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TListSaver {
public:
    struct TJob {
        std::string FileName;
        std::unique_ptr<TMemoryStream> Image;
        // Terminal files whose entries the image holds: they may go once it is written.
        std::vector<std::string> Files;
        // The file is missing and this instance makes it, as the start does
        // (CreateScanListImage); once made, the saver replaces it as usual.
        bool Create = false;
    };
    struct TOutcome {
        bool Ok = false;
        std::string Error; // the failure's message
        std::vector<std::string> Files;
        // The lock of the file this save created.
        std::unique_ptr<TFileLock> Lock;
        // The file to be made was there already, made by another instance:
        // this save and every later one wrote nothing.
        bool TakenByOther = false;
    };

    // Written is called on the writer's thread after each save, once its
    // outcome can be taken.
    explicit TListSaver(std::function<void()> Written);
    // Writes what it was given, then ends its thread.
    ~TListSaver();
    TListSaver(const TListSaver&) = delete;
    TListSaver& operator=(const TListSaver&) = delete;

    void Submit(TJob Job);
    // Blocks until nothing waits and nothing is being written.
    void Wait();
    // Nothing waits, nothing is being written and every outcome was taken.
    bool Idle() const;
    // The outcomes of the saves done since the last call, oldest first.
    std::vector<TOutcome> TakeOutcomes();

private:
    void run();

    std::function<void()> FWritten;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::optional<TJob> FPending;
    bool FWriting = false;
    bool FStop = false;
    std::vector<TOutcome> FOutcomes;
    // The writer's own: it created the file, or found it made by another.
    bool FCreated = false;
    bool FTaken = false;
    std::thread FThread;
};
