#include "persistence/SharedText.h"
#include "persistence/qelStreams.h"
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Texts around the table's ways of comparing (up to 3, 4..7, 8, 9..15 bytes
// inline, 16 and more by hash), each with a variant that differs in one byte
// at every position, some in a zero byte or by length alone.
std::vector<std::string> variedTexts()
{
    std::vector<std::string> texts;
    for (size_t n = 1; n <= 40; ++n) {
        std::string base;
        for (size_t i = 0; i < n; ++i)
            base += static_cast<char>('a' + i % 26);
        texts.push_back(base);
        for (size_t i = 0; i < n; ++i) {
            std::string v = base;
            v[i] = 'Z';
            texts.push_back(v);
            v[i] = '\0';
            texts.push_back(v);
        }
        texts.push_back(base + '\0');
        texts.push_back(std::string(n, '\0'));
    }
    // Distinct strings only: "a\0" and its like occur twice above.
    std::set<std::string> unique(texts.begin(), texts.end());
    return {unique.begin(), unique.end()};
}

TEST(SharedText, EqualBytesShareOneHandleAndDifferentBytesNever)
{
    const std::vector<std::string> texts = variedTexts();
    std::vector<TSharedText> made;
    for (const std::string& t : texts)
        made.emplace_back(t);
    std::set<const std::string*> handles;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(made[i].str(), texts[i]) << i;
        handles.insert(&made[i].str());
    }
    EXPECT_EQ(handles.size(), texts.size());
    // Made again, alone or through a batch, they are the same handles.
    TSharedTextBatch batch;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(&TSharedText(texts[i]).str(), &made[i].str()) << i;
            ASSERT_EQ(&batch.Make(texts[i]).str(), &made[i].str()) << i;
        }
}

TEST(SharedText, TheEmptyTextIsTheNullHandle)
{
    const size_t count = SharedTextCount();
    TSharedTextBatch batch;
    for (const TSharedText& t : {TSharedText(), TSharedText(""), TSharedText(std::string()), batch.Make("")}) {
        EXPECT_TRUE(t.empty());
        EXPECT_EQ(t.size(), 0u);
        EXPECT_EQ(t, TSharedText());
        EXPECT_EQ(t.str(), "");
        EXPECT_STREQ(t.c_str(), "");
    }
    EXPECT_EQ(SharedTextCount(), count);
}

TEST(SharedText, ReadsAsAString)
{
    TSharedText t = std::string("P1234/15");
    const std::string& s = t;
    EXPECT_EQ(s, "P1234/15");
    EXPECT_TRUE(t == "P1234/15" && "P1234/15" == t && t == std::string("P1234/15"));
    EXPECT_TRUE(t != "P1234/16" && t < std::string("P2"));
    EXPECT_EQ(t[0], 'P');
    EXPECT_EQ(t.substr(1, 4), "1234");
    EXPECT_EQ(t.find('/'), 5u);
    EXPECT_EQ("<" + t + ">", "<P1234/15>");
    t = "E";
    EXPECT_EQ(t.size(), 1u);
    t.clear();
    EXPECT_TRUE(t.empty());
}

// Threads that make overlapping sets of texts at once, each through its own
// batch or alone, agree on every handle, while the many new texts make the
// table grow under the threads that read it.
TEST(SharedText, ThreadsMakingTheSameTextsAgree)
{
    // New to the table: inline ones of 2 to 15 bytes and long ones.
    std::vector<std::string> texts;
    for (int i = 0; i < 65536; ++i) {
        std::string t = "~" + std::to_string(i);
        switch (i % 4) {
        case 1: t = {'~', static_cast<char>(0x80 + i / 4 % 128)}; break; // made by all threads
        case 2: t.resize(std::max<size_t>(t.size(), 7 + i / 4 % 9), '.'); break;
        case 3: t += " is a text longer than fifteen bytes"; break;
        }
        texts.push_back(t);
    }
    const size_t count = SharedTextCount();
    const size_t bytes = SharedTextBytes();

    // Thread w makes half of the texts, from its own start on and in its own
    // order (odd steps through a power of 2), so every text is made by several
    // threads, often at the same time.
    constexpr size_t threads = 8;
    const size_t n = texts.size();
    auto textOf = [&](size_t w, size_t j) -> size_t { return (w * n / threads + j * (2 * w + 1)) % n; };
    std::set<std::string> distinct;
    for (size_t w = 0; w < threads; ++w)
        for (size_t j = 0; j < n / 2; ++j)
            distinct.insert(texts[textOf(w, j)]);
    std::vector<std::vector<const std::string*>> seen(threads);
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (size_t w = 0; w < threads; ++w)
        workers.emplace_back([&, w] {
            std::unique_ptr<TSharedTextBatch> batch = w % 2 ? std::make_unique<TSharedTextBatch>() : nullptr;
            start.arrive_and_wait();
            for (size_t j = 0; j < n / 2; ++j) {
                const std::string& t = texts[textOf(w, j)];
                seen[w].push_back(&(batch ? batch->Make(t) : TSharedText(t)).str());
            }
        });
    for (std::thread& t : workers)
        t.join();

    EXPECT_EQ(SharedTextCount(), count + distinct.size());
    EXPECT_GE(SharedTextBytes(), bytes + distinct.size() * sizeof(std::string));
    std::set<const std::string*> handles;
    for (const std::string& t : distinct)
        handles.insert(&TSharedText(t).str());
    EXPECT_EQ(handles.size(), distinct.size());
    for (size_t w = 0; w < threads; ++w)
        for (size_t j = 0; j < n / 2; ++j) {
            const std::string& t = texts[textOf(w, j)];
            ASSERT_EQ(seen[w][j], &TSharedText(t).str()) << w << " " << t;
            ASSERT_EQ(*seen[w][j], t);
        }
}

// ReadText gives what ReadString gives, from memory and through block
// readers whose buffer ends anywhere in a string, with and without a batch.
TEST(SharedText, ReadTextReadsAsReadStringDoes)
{
    TMemoryStream written;
    {
        TQelWriteReader w(&written, false);
        for (const char* t : {"", "S1", "Code 128", "P1234/15", "", "a text longer than fifteen bytes"})
            w.WriteString(t);
        w.WriteInteger(-3); // a negative length: damage, read as empty
        w.WriteString("after");
    }
    const std::vector<uint8_t> bytes = written.Bytes();
    std::vector<std::string> expected;
    bool expectedDamaged = false;
    {
        TMemoryStream m(bytes);
        TQelWriteReader r(&m, false);
        while (m.Position() < m.Size())
            expected.push_back(r.ReadString());
        expectedDamaged = r.Damaged;
    }
    ASSERT_EQ(expected.size(), 8u);
    ASSERT_TRUE(expectedDamaged);
    for (size_t bufferSize : {size_t(0), size_t(1), size_t(3), size_t(5), size_t(9), size_t(1) << 16})
        for (bool batched : {false, true}) {
            std::unique_ptr<TStream> stream = std::make_unique<TMemoryStream>(bytes);
            if (bufferSize > 0)
                stream = std::make_unique<TBufferedReadStream>(std::move(stream), bufferSize);
            TQelWriteReader r(stream.get(), false);
            std::unique_ptr<TSharedTextBatch> batch = batched ? std::make_unique<TSharedTextBatch>() : nullptr;
            r.Texts = batch.get();
            std::vector<std::string> read;
            while (stream->Position() < stream->Size()) {
                TSharedText t("stale");
                r.ReadText(t);
                read.push_back(t);
            }
            EXPECT_EQ(read, expected) << bufferSize << " " << batched;
            EXPECT_TRUE(r.Damaged) << bufferSize << " " << batched;
        }
}

} // namespace
