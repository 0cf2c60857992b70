/*
 * Lets tests slow down or fail file saves. The scope installs a save-stream hook that records
 * every target, then checks the rules in order; the first rule whose path matches wraps the file
 * in a stream that sleeps once before writing and stops after FailAfter bytes with the rule's
 * error code. The destructor puts the previous hook back, so scopes nest. Saves counts how many
 * saves were started for a path once it is resolved.
 */
#include "tests/common/SaveHook.h"

#include "platform/Paths.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace testsupport {

namespace {

class THookedStream : public TStream {
public:
    THookedStream(TStream& file, const SaveRule& rule) : FFile(file), FRule(rule) {}

    int64_t Read(void* buffer, int64_t count) override { return FFile.Read(buffer, count); }
    // A FailAfter of 0 or more caps the total bytes: with 100 as the cap and 80 already written, a
    // 50-byte write passes only 20, and the next write passes none, records ErrorCode and returns
    // 0.
    int64_t Write(const void* buffer, int64_t count) override
    {
        // The delay happens only once, before the first write.
        if (FRule.DelayMs > 0 && !FWaited) {
            FWaited = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(FRule.DelayMs));
        }
        if (FRule.FailAfter >= 0)
            count = std::min(count, FRule.FailAfter - FWritten);
        if (count <= 0) {
            FError = FRule.ErrorCode;
            return 0;
        }
        const int64_t n = FFile.Write(buffer, count);
        FWritten += n;
        return n;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FFile.Seek(offset, origin); }
    int64_t Size() override { return FFile.Size(); }
    void SetSize(int64_t newSize) override { FFile.SetSize(newSize); }
    int LastError() const override { return FError ? FError : FFile.LastError(); }

private:
    TStream& FFile;
    SaveRule FRule;
    int64_t FWritten = 0;
    int FError = 0;
    bool FWaited = false;
};

bool Matches(const std::string& rulePath, const std::string& target)
{
    const std::string name = ExtractFileName(rulePath);
    // Wildcards count only in the file name: the mask must accept the target's name, and then the
    // rule's folder joined with that name must resolve to the target.
    if (name.find_first_of("*?") == std::string::npos)
        return ResolvePath(rulePath) == target;
    return MatchesMask(ExtractFileName(target), name)
        && ResolvePath(ExtractFilePath(rulePath) + ExtractFileName(target)) == target;
}

} // namespace

TSaveHookScope::TSaveHookScope(std::vector<SaveRule> rules) : Rules(std::move(rules))
{
    FPrevious = SetSaveStreamHook([this](const std::string& target, TStream& file) -> std::unique_ptr<TStream> {
        // Saves reads the same list under this lock.
        std::lock_guard<std::mutex> guard(FMutex);
        FStarted.push_back(target);
        for (const SaveRule& rule : Rules)
            if (Matches(rule.Path, target))
                return std::make_unique<THookedStream>(file, rule);
        return nullptr;
    });
}

TSaveHookScope::~TSaveHookScope() { SetSaveStreamHook(std::move(FPrevious)); }

int TSaveHookScope::Saves(const std::string& path) const
{
    const std::string target = ResolvePath(path);
    std::lock_guard<std::mutex> guard(FMutex);
    return static_cast<int>(std::count(FStarted.begin(), FStarted.end(), target));
}

} // namespace testsupport
