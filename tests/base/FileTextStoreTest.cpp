/*
 * Checks a process-wide store that puts texts in a file and hands them back as QByteArray views.
 * The store must be open before a text is kept; placeOf then turns a view into a number, and
 * textAt turns that number and a length back into the text. Views must outlive releasePages, and
 * keep must work from several threads.
 */
#include "base/FileTextStore.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The store lives as long as the process, in the folder of the first open: each test keeps
// texts of its own.
namespace quillmere::base {
namespace {

class FileTextStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FileTextStore::open(m_folder.path())); }

    QTemporaryDir m_folder;
};

TEST_F(FileTextStoreTest, AKeptTextReadsBackEndedByAZeroAndTheFolderShowsNoFile)
{
    const QByteArray text("Nightly billing report — café ☕");
    const std::optional<QByteArray> kept = FileTextStore::keep(text);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, text);
    // A different address shows that the result is the store's view, not the given array shared.
    EXPECT_NE(kept->constData(), text.constData());
    EXPECT_EQ(kept->constData()[text.size()], '\0');
    const std::optional<quint32> place = FileTextStore::placeOf(*kept);
    ASSERT_TRUE(place);
    // A place does not carry the text's length, so the caller has to keep that as well.
    EXPECT_EQ(FileTextStore::textAt(*place, text.size()), text);
    EXPECT_TRUE(
        QDir(m_folder.path())
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(FileTextStoreTest, TextsStayTheSameAfterTheirPagesAreGivenBack)
{
    std::vector<QByteArray> texts;
    std::vector<QByteArray> kept;
    // More than one step of the file's room, so the pages given back span several.
    for (int at = 0; at < 40000; ++at) {
        // The padding runs from 0 to 49 bytes, so texts differ in length: number 3 becomes "label
        // number 3xxx", 17 bytes.
        texts.push_back(QByteArray("label number ") + QByteArray::number(at) +
                        QByteArray(at % 50, 'x'));
        kept.push_back(*FileTextStore::keep(texts.back()));
    }
    FileTextStore::releasePages();
    for (std::size_t at = 0; at < texts.size(); ++at) {
        // A fatal check stops at the first difference instead of reporting up to 40000 of them.
        ASSERT_EQ(kept[at], texts[at]) << at;
    }
}

TEST_F(FileTextStoreTest, OnlyItsOwnViewsHaveAPlace)
{
    const std::optional<QByteArray> kept = FileTextStore::keep("a label");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(FileTextStore::placeOf(QByteArray(*kept))); // a copy shares the view
    // This constructor copies the bytes, so the result equals the view but lies outside the store.
    EXPECT_FALSE(FileTextStore::placeOf(QByteArray(kept->constData(), kept->size())));
    EXPECT_FALSE(FileTextStore::placeOf(QByteArray("a label")));
    // An address inside the store is not enough: this one starts a byte past the beginning of a
    // kept text.
    EXPECT_FALSE(FileTextStore::placeOf(QByteArray::fromRawData(kept->constData() + 1, 3)));
    // An empty text is not kept, so callers must handle an empty result.
    EXPECT_FALSE(FileTextStore::keep(""));
}

TEST_F(FileTextStoreTest, ACopyOfAKeptTextIsReadFromTheFileIntoBytesOfItsOwn)
{
    const std::optional<QByteArray> kept = FileTextStore::keep("a label read apart");
    ASSERT_TRUE(kept);
    FileTextStore::releasePages();
    const QByteArray copy = FileTextStore::copied(*kept);
    EXPECT_EQ(copy, "a label read apart");
    EXPECT_FALSE(FileTextStore::placeOf(copy));
    const QByteArray other("not kept");
    // An array that is not the store's comes back sharing its bytes, without a copy.
    EXPECT_EQ(FileTextStore::copied(other).constData(), other.constData());
}

TEST_F(FileTextStoreTest, TextsKeptOnSeveralThreadsAtOnceEachReadBack)
{
    constexpr int kThreads = 4;
    constexpr int kTexts = 20000;
    // The outer vector has its full size before the threads start, and each thread appends to its
    // own inner one, so only the store is shared.
    std::vector<std::vector<QByteArray>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([thread, &kept] {
            for (int at = 0; at < kTexts; ++at) {
                kept[thread].push_back(*FileTextStore::keep(QByteArray::number(thread) + ':' +
                                                            QByteArray::number(at)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        for (int at = 0; at < kTexts; ++at) {
            ASSERT_EQ(kept[thread][at], QByteArray::number(thread) + ':' + QByteArray::number(at));
        }
    }
}

} // namespace
} // namespace quillmere::base
