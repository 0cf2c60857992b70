#pragma once
// Small streamable classes for the tests: a base that streams its own items
// (as the data classes do), an item with a versioned field and a list.

#include "persistence/qelStreams.h"

#include <atomic>
#include <string>

class TTestBase : public TQelPersistent {
    QEL_CLASS(TTestBase)
public:
    void Store(TQelWriteReader& w) override;

protected:
    void ReadFields(TQelWriteReader& r) override;
};

class TTestItem : public TTestBase {
    QEL_CLASS(TTestItem)
public:
    TTestItem() = default;
    explicit TTestItem(int32_t n, std::string t = {}) : Number(n), Text(std::move(t)) {}
    void Store(TQelWriteReader& w) override;

    int32_t Number = 0;
    std::string Text;
    // Made and freed on several threads at once by the pool tests.
    static inline std::atomic<int> Alive = 0;
    TTestItem(const TTestItem&) = delete;
    ~TTestItem() override { --Alive; }

protected:
    void ReadFields(TQelWriteReader& r) override;

private:
    struct Counter {
        Counter() { ++Alive; }
    } FCounter;
};

class TTestList : public TTestBase {
    QEL_CLASS(TTestList)
};

// A class whose name clashes with TTestItem when letter case is ignored.
class TTESTITEM_Clash : public TQelPersistent {
public:
    static const TQelClassInfo& StaticClass();
    const TQelClassInfo& ClassType() const override { return StaticClass(); }
};
