/*
 * Checks that a parse cache survives being written and read: records go through encode() and come
 * back through decode() or read(), and the whole cache is compared with the one that went in. Most
 * tests start from sampleCache(), which returns a fresh value on each call, and change the part
 * they are about. Tests of refusal instead edit the encoded text and expect no cache at all, not
 * one with an entry left out. The helpers of the older form turn the same records into older text,
 * so that both forms can be held to one result. Table tests run one body over several caches,
 * texts or documents.
 */
#include "providers/claude/ParseCache.h"

#include "base/Json.h"
#include "providers/claude/ParseCacheOldForm.h"
#include "support/FifoWatchdog.h"
#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace quillmere::providers::claude {
namespace {

// Holds one entry with its fields filled in and one left as built, so each round trip meets both
// present and absent values. Other tests rely on its exact numbers and texts, such as the output
// count of 2, the day 799977600 and the group "abc", so a change here must be carried over to the
// strings they search for.
CacheFile sampleCache()
{
    CachedFile entry;
    // The fractions used here, such as .25, .5 and .125, are exact in binary. Comparing times and
    // costs for plain equality after a trip through decimal text therefore leaves no rounding to
    // allow for.
    entry.modDate = base::Instant::fromSecondsSince2001(800000000.25);
    DayUsage day;
    day.tokens = {1, 2, 3, 4, 1, 2, 0.5};
    day.tokensByModel.insert(QStringLiteral("claude-opus-4-5"), day.tokens);
    day.modelCounts.insert(QStringLiteral("claude-opus-4-5"), 3);
    // The map is reached through toChange(), the way to alter it; get() only reads. The emplaced
    // day is a copy, so tokens and both model tables must be filled in before this line.
    entry.days.toChange().emplace(base::Instant::fromSecondsSince2001(799977600), day);
    entry.parsedBytes = 4096;
    entry.parsedDigest = 0xF00D'0000'0000'0001ULL; // above 2^63 too
    // An inode above 2^63.
    entry.identity = FileIdentity{66306, 18446744073709551000ULL, 5000,
                                  base::Instant::fromSecondsSince2001(799977600.25)};
    // The two replies differ in whatever may be missing: the first has a request id, a model and a
    // group, the second has none of them. Both fall on the same day, which lets a test see that
    // the day is stored once. In the first, the fifth and sixth counters, 25 and 5, add up to the
    // third, 30.
    entry.replies = {
        {CountedReply::keyOf("msg_1", "req_1"), base::Instant::fromSecondsSince2001(799977600),
         QStringLiteral("claude-opus-4-5"), ClaudeTokenUsage{10, 20, 30, 40, 25, 5, 0.125},
         insights::ClaudeAutomation::TemplateKey(QStringLiteral("abc"))},
        {CountedReply::keyOf("msg_2", std::nullopt), base::Instant::fromSecondsSince2001(799977600),
         std::nullopt, ClaudeTokenUsage{1, 0, 0, 0, 0, 0, 0.0}, std::nullopt}};
    // Set and unset fields are mixed on purpose: a writer that confused a missing field with an
    // empty one, or shifted one field into the next, would fail the comparison.
    entry.sessionMeta = SessionMeta{std::nullopt, QStringLiteral("prompt"), QStringLiteral("/w"),
                                    base::Instant::fromSecondsSince2001(1.5), std::nullopt};
    insights::ClaudeAutomation::SessionOrigins origins;
    origins.recordPrompt(QStringLiteral("abc"), base::Instant{5}, base::Instant{0},
                         QStringLiteral("label text"));
    origins.sent.emplace();
    entry.origins = origins;
    CachedFile empty; // a transcript that could not be read
    CacheFile cache;
    cache.timeZoneIdentifier = QStringLiteral("Europe/Berlin");
    cache.entries.insert(QStringLiteral("/p/a.jsonl"), entry);
    cache.entries.insert(QStringLiteral("/p/b.jsonl"), empty);
    return cache;
}

TEST(ParseCacheTest, RoundTripsThroughJson)
{
    const CacheFile cache = sampleCache();
    EXPECT_EQ(CacheFile::decode(cache.encode()), cache);
}

// Our own compact text is read by a reader of its own, any other JSON by the full parser: both
// must make the same records of one cache.
// An entry's days of lines without a message id are nearly always none: kept apart only when
// some are, and still a plain value.
TEST(ParseCacheTest, AnEntrysDaysAreAPlainValueWhetherOrNotItHasAny)
{
    const CacheFile cache = sampleCache();
    const CachedFile read = cache.entries.value(QStringLiteral("/p/a.jsonl"));
    const CachedFile unread = cache.entries.value(QStringLiteral("/p/b.jsonl"));
    // An assertion that stops the test, because begin() is dereferenced further down and an empty
    // map has no first element.
    ASSERT_EQ(read.days.get().size(), 1U);
    EXPECT_TRUE(unread.days.empty());
    // A map given but empty must equal no map given, otherwise an entry decoded with an empty list
    // of days would differ from one that was built without days.
    EXPECT_EQ(SparseDayUsageMap(DayUsageMap()), SparseDayUsageMap());
    EXPECT_TRUE(SparseDayUsageMap(DayUsageMap()).empty());

    // Changes go to a copy, and the lines after it check that the entry it was copied from still
    // has one day with the 2 output tokens of sampleCache(). If the copies shared their map when
    // changed, the 99 would show up in both.
    CachedFile changed = read;
    changed.days.toChange().begin()->second.tokens.outputTokens = 99;
    // The following day: 799977600 + 86400 = 800064000.
    changed.days.toChange().emplace(base::Instant::fromSecondsSince2001(800064000), DayUsage());
    EXPECT_EQ(read.days.get().size(), 1U);
    EXPECT_EQ(read.days.get().begin()->second.tokens.outputTokens, 2);
    EXPECT_NE(changed.days, read.days);
    // Assigning days that are empty over days that are not must drop the old map, leaving nothing
    // behind.
    changed.days = unread.days;
    EXPECT_TRUE(changed.days.empty());
    EXPECT_EQ(changed.days, unread.days);

    // Decoded, an entry written with no days has none and one with days has them as they were.
    const std::optional<CacheFile> decoded = CacheFile::decode(cache.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->entries.value(QStringLiteral("/p/a.jsonl")).days, read.days);
    EXPECT_TRUE(decoded->entries.value(QStringLiteral("/p/b.jsonl")).days.empty());
}

TEST(ParseCacheTest, ReadsIndentedTextAsItsCompactForm)
{
    CacheFile cache = sampleCache();
    CachedFile& entry = cache.entries[QStringLiteral("/p/a.jsonl")];
    // A quote, a line break, a letter beyond ASCII and a character that takes two UTF-16 units:
    // each needs escaping or conversion on the way to JSON, and both readers have to undo it
    // alike.
    entry.sessionMeta->aiTitle = QString::fromUtf16(u"\"quoted\" \u00E9\n\U0001F600");
    entry.origins->recordPrompt(QStringLiteral("def"), base::Instant{7.25}, base::Instant{0},
                                QStringLiteral("tab\there"));
    const QByteArray compact = cache.encode();
    const std::optional<QJsonObject> json = base::json::parseObject(compact);
    ASSERT_TRUE(json);
    const QByteArray indented = QJsonDocument(*json).toJson(QJsonDocument::Indented);
    // Were the two texts equal, both decodes below would take the same reader and the test would
    // prove nothing about the other.
    ASSERT_NE(indented, compact);
    EXPECT_EQ(CacheFile::decode(compact), cache);
    EXPECT_EQ(CacheFile::decode(indented), cache);
}

// Counters past 32 bits and negative ones (a cache edited by hand) come back whole.
TEST(ParseCacheTest, RoundTripsCountersOfAnySize)
{
    CacheFile cache = sampleCache();
    CachedFile& entry = cache.entries[QStringLiteral("/p/a.jsonl")];
    // 5000000000 is past 2^32 = 4294967296, and 9223372036854775807 is 2^63 - 1, which a double
    // would round up to 2^63. A writer or reader that passed counters through either type would
    // return other numbers.
    entry.replies = {{CountedReply::keyOf("msg_3", std::nullopt),
                      base::Instant::fromSecondsSince2001(799977600), std::nullopt,
                      ClaudeTokenUsage{5000000000, -7, 0, 9223372036854775807, 0, 0, 0.0},
                      std::nullopt}};
    const QByteArray encoded = cache.encode();
    EXPECT_EQ(CacheFile::decode(encoded), cache);

    // The same counters in the form older caches wrote.
    const QByteArray old = oldFormCacheText(cache);
    // Makes sure the older text really holds the counters digit for digit before it is decoded; a
    // helper that had already rounded them would make the comparison meaningless. The null is the
    // missing model, and the last 0 is the premium, with no group after it.
    ASSERT_TRUE(old.contains(",null,5000000000,-7,0,9223372036854775807,0,0,0]"));
    EXPECT_EQ(CacheFile::decode(old), cache);
}

// The rows of the first entry's reply index, decoded from their base64 pieces.
QByteArray replyRowsOf(const QByteArray& encoded)
{
    const QJsonObject entries = base::json::parseObject(encoded)
                                    .value_or(QJsonObject())
                                    .value(QLatin1StringView("entries"))
                                    .toObject();
    QByteArray rows;
    // The loop runs over the array that toArray() returns by value and keeps it alive to the end;
    // the objects it was taken from may go before the first pass.
    for (const QJsonValue piece : entries.begin()
                                      ->toObject()
                                      .value(QLatin1StringView("replyIndex"))
                                      .toObject()
                                      .value(QLatin1StringView("rows"))
                                      .toArray()) {
        // Each piece is base64 of its own and is decoded before it is joined. Joining the texts
        // first could shift the bytes that follow wherever a piece ends in padding.
        rows += QByteArray::fromBase64(piece.toString().toLatin1());
    }
    return rows;
}

TEST(ParseCacheTest, WritesEachReplysKeyAsTheBytesOfItsDigest)
{
    const QByteArray rows = replyRowsOf(sampleCache().encode());
    for (const ReplyKey& key :
         {CountedReply::keyOf("msg_1", "req_1"), CountedReply::keyOf("msg_2", std::nullopt)}) {
        // The hex digits spell the same bytes: each word little-endian, the first one first.
        EXPECT_TRUE(rows.contains(QByteArray::fromHex(key.toHex()))) << key.toHex().constData();
    }
}

TEST(ParseCacheTest, WritesNoRepliesInTheOlderFormOfFields)
{
    const QByteArray encoded = sampleCache().encode();
    EXPECT_FALSE(encoded.contains("\"replies\""));
    // The two replies share one day, and only one of them has a model and a group, so each table
    // holds a single value. The members stand in key order: days, models, rows, texts.
    EXPECT_TRUE(encoded.contains("\"replyIndex\":{\"days\":[799977600],"
                                 "\"models\":[\"claude-opus-4-5\"],\"rows\":[\""));
    EXPECT_TRUE(encoded.contains("],\"texts\":[\"abc\"]}"));
}

// Declared ahead because the next test uses both caches, while their definitions stand further
// down beside the tests of large caches.
CacheFile largeCache();
CacheFile longEntryCache();

// A cache written before replies took their compact form reads as the same records, for every
// kind of reply the writer meets.
TEST(ParseCacheTest, ReadsTheRepliesOfACacheWrittenInTheOlderForm)
{
    CacheFile cache = sampleCache();
    CachedFile& entry = cache.entries[QStringLiteral("/p/a.jsonl")];
    std::vector<CountedReply> replies(entry.replies.begin(), entry.replies.end());
    // Adds a second day, a second model and a second group, so that rows have to point past the
    // first place of each table, and a premium below zero.
    replies.push_back(
        {CountedReply::keyOf("msg_4", "req_4"), base::Instant::fromSecondsSince2001(800064000),
         QStringLiteral("claude-sonnet-4-5"), ClaudeTokenUsage{1, 2, 3, 4, 0, 0, -0.25},
         insights::ClaudeAutomation::TemplateKey(QStringLiteral("0123456789abcdef"))});
    // A group whose text is empty is still a group. It must not come back as no group, which is
    // what the second reply of the sample has.
    replies.push_back({CountedReply::keyOf("msg_5", std::nullopt),
                       base::Instant::fromSecondsSince2001(800064000), std::nullopt,
                       ClaudeTokenUsage{7, 0, 0, 0, 0, 0, 0.0},
                       insights::ClaudeAutomation::TemplateKey(QString())});
    entry.replies = CountedReplies(replies);
    for (const CacheFile& written : {cache, longEntryCache(), largeCache()}) {
        const QByteArray old = oldFormCacheText(written);
        // Both checks guard the helper: the text must contain replies in the older form and no
        // trace of the index, or the decode below would be reading the newer form.
        ASSERT_TRUE(old.contains("\"replies\":[[\""));
        ASSERT_FALSE(old.contains("replyIndex"));
        EXPECT_EQ(CacheFile::decode(old), written);
        EXPECT_EQ(CacheFile::decode(written.encode()), written);
    }
}

// A reply index whose rows are cut short or name a place its tables lack refuses the document,
// which a parse then rebuilds from the transcripts.
TEST(ParseCacheTest, RefusesADocumentWithAMalformedReplyIndex)
{
    // The undamaged text has to decode first. Otherwise each refusal below could come from some
    // other fault in the document.
    const QByteArray encoded = sampleCache().encode();
    ASSERT_TRUE(CacheFile::decode(encoded));
    const QByteArray rows = replyRowsOf(encoded);
    // The 9 is the length of "rows":[" with its quotes, so start is the first character of the
    // base64 text, and the piece runs up to the next quote.
    const qsizetype start = encoded.indexOf(R"("rows":[")") + 9;
    const QByteArray piece = encoded.mid(start, encoded.indexOf('"', start) - start);
    // Shows that the sample's rows fit in one piece. The edits below replace this piece as if it
    // were all the rows, which would not hold for an index split into several.
    ASSERT_EQ(QByteArray::fromBase64(piece), rows);
    // The first four edits empty or remove a table that a row points into. The next two make the
    // rows one byte too short and one byte too long, the seventh puts a character outside the
    // base64 alphabet in the fifth place, and the last has a number where a text belongs.
    const std::pair<QByteArray, QByteArray> edits[] = {
        {R"("days":[799977600],)", R"("days":[],)"},
        {R"("models":["claude-opus-4-5"],)", R"("models":[],)"},
        {R"(,"texts":["abc"])", R"(,"texts":[])"},
        {R"(,"texts":["abc"])", ""},
        {piece, rows.chopped(1).toBase64()},
        {piece, (rows + '\0').toBase64()},
        {piece, piece.left(4) + '*' + piece.mid(5)},
        {R"("rows":[")" + piece + '"', R"("rows":[1)"},
    };
    for (const auto& [from, to] : edits) {
        // replace() changes the array it is called on, so each edit works on its own copy and
        // carries a single fault. The check after it catches an edit whose search text no longer
        // occurs, which would otherwise decode as the intact cache.
        const QByteArray edited = QByteArray(encoded).replace(from, to);
        ASSERT_NE(edited, encoded) << from.constData();
        EXPECT_EQ(CacheFile::decode(edited), std::nullopt) << to.constData();
    }
}

TEST(ParseCacheTest, RefusesADocumentWithAMalformedReplyKey)
{
    const QByteArray encoded = oldFormCacheText(sampleCache());
    const QByteArray key = CountedReply::keyOf("msg_1", "req_1").toHex();
    ASSERT_TRUE(CacheFile::decode(encoded));
    // A key must be exactly 32 lower-case hex digits. Tried here are the ids as plain text, the
    // digits in upper case, 31 digits and 33 digits.
    for (const QByteArray& malformed :
         {QByteArray("msg_1\\nreq_1"), key.toUpper(), key.chopped(1), key + '0'}) {
        EXPECT_EQ(CacheFile::decode(QByteArray(encoded).replace(key, malformed)), std::nullopt)
            << malformed.constData();
    }
}

TEST(ParseCacheTest, WritesWhatQtsCompactWriterWrites)
{
    const QByteArray encoded = sampleCache().encode();
    const std::optional<QJsonObject> json = base::json::parseObject(encoded);
    ASSERT_TRUE(json);
    // Parsing the text and writing it again with the general writer must give the same bytes,
    // which holds our own writer to the same order of members, escapes and spelling of numbers.
    EXPECT_EQ(base::json::compact(*json), encoded);
}

// A cache of 1,000 transcripts, over a megabyte of text.
CacheFile largeCache()
{
    const CacheFile sample = sampleCache();
    CacheFile cache;
    cache.timeZoneIdentifier = sample.timeZoneIdentifier;
    for (int file = 0; file < 1000; ++file) {
        // The entries are equal and only their paths differ. Paths sort as text, not as numbers,
        // so "/p/10.jsonl" comes before "/p/2.jsonl".
        cache.entries.insert(QStringLiteral("/p/%1.jsonl").arg(file),
                             sample.entries.value(QStringLiteral("/p/a.jsonl")));
    }
    return cache;
}

// One transcript of 30,000 replies, about a megabyte of text.
CacheFile longEntryCache()
{
    CacheFile cache = sampleCache();
    std::vector<CountedReply> replies;
    for (int reply = 0; reply < 30000; ++reply) {
        const std::string id = "msg_" + std::to_string(reply);
        // The request id is the same throughout, so it is the message id that makes the keys
        // differ.
        replies.push_back({CountedReply::keyOf(id, "req"),
                           base::Instant::fromSecondsSince2001(799977600),
                           QStringLiteral("claude-opus-4-5"),
                           ClaudeTokenUsage{10, 20, 30, 40, 25, 5, 0.125}, std::nullopt});
    }
    cache.entries[QStringLiteral("/p/a.jsonl")].replies = CountedReplies(replies);
    return cache;
}

struct ParseCachePiecesCase {
    const char* name;
    // A function and not a cache, so that a large cache is built only when its case runs and not
    // while the table is set up.
    CacheFile (*cache)();
};

const ParseCachePiecesCase kParseCachePiecesCases[] = {
    {"ManyTranscripts", largeCache},
    {"OneTranscriptOfManyReplies", longEntryCache},
};

class ParseCachePiecesTest : public ::quillmere::testing::TableTest<ParseCachePiecesCase> {};

TABLE_TEST_P(ParseCachePiecesTest, WritesALargeCacheInPiecesOfAboutAQuarterMegabyte)
{
    const CacheFile cache = GetParam().cache();
    QList<QByteArray> pieces;
    // The callback gets a view, so the bytes are copied before it returns; returning true asks for
    // the next piece.
    ASSERT_TRUE(cache.encode([&pieces](QByteArrayView piece) {
        pieces.append(piece.toByteArray());
        return true;
    }));
    // Three pieces mean at least two that are not the last, so the size limits below are really
    // tested.
    ASSERT_GE(pieces.size(), 3);
    QByteArray joined;
    for (qsizetype at = 0; at < pieces.size(); ++at) {
        // The last piece holds whatever is left and may be of any size, so it is exempt. The
        // others must reach 262144 bytes and stay below 266240: a piece is closed only once it is
        // full, and may run over by the one entry or reply that filled it.
        if (at + 1 < pieces.size()) { // a piece ends after the entry or reply that filled it
            EXPECT_GE(pieces[at].size(), 256 * 1024) << at;
            EXPECT_LT(pieces[at].size(), 256 * 1024 + 4096) << at;
        }
        joined += pieces[at];
    }
    // Put together, the pieces must be the very text that encode() returns in one go, with nothing
    // lost or doubled where they meet.
    EXPECT_EQ(joined, cache.encode());
    const std::optional<QJsonObject> json = base::json::parseObject(joined);
    ASSERT_TRUE(json);
    EXPECT_EQ(base::json::compact(*json), joined);
    EXPECT_EQ(CacheFile::decode(joined), cache);
}

INSTANTIATE_TABLE(Cases, ParseCachePiecesTest, kParseCachePiecesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ParseCacheTest, StopsWritingPiecesAtTheFirstFailure)
{
    int calls = 0;
    // This cache takes several pieces, as the test above shows, so a single call means that
    // writing stopped at the refusal, and encode() must pass the failure on.
    EXPECT_FALSE(largeCache().encode([&calls](QByteArrayView) {
        ++calls;
        return false;
    }));
    EXPECT_EQ(calls, 1);
}

// A cache file read as it streams in: many entries over several reads, one of them longer than
// the text held ahead for an entry and one indented by hand among compact ones.
TEST(ParseCacheTest, ReadsAFileOfManyEntriesOneLongAndOneIndented)
{
    CacheFile cache = largeCache();
    for (int file = 1000; file < 3000; ++file) {
        cache.entries.insert(QStringLiteral("/p/%1.jsonl").arg(file),
                             cache.entries.value(QStringLiteral("/p/0.jsonl")));
    }
    CachedFile& longEntry = cache.entries[QStringLiteral("/p/1500.jsonl")];
    std::vector<CountedReply> replies(longEntry.replies.begin(), longEntry.replies.end());
    // A copy and not a reference: push_back() below may move the vector's elements, which would
    // leave a reference to the first one dangling.
    const CountedReply reply = replies.front();
    for (int at = 0; at < 8000; ++at) {
        replies.push_back(reply);
        replies.back().key = CountedReply::keyOf(std::to_string(at), "req");
    }
    longEntry.replies = CountedReplies(replies);
    const QByteArray compact = cache.encode();
    // Above 3 MiB, so that the file cannot plausibly arrive in a single read.
    ASSERT_GT(compact.size(), 3 << 20);
    // The entry of one file, indented, in place of its compact text.
    const QByteArray key = R"("/p/2500.jsonl":)";
    const qsizetype start = compact.indexOf(key) + key.size();
    // Relies on 2501 coming straight after 2500 in the text. It does, because the paths are in
    // text order and "/p/250.jsonl" sorts before both, a dot being lower than a digit.
    const qsizetype end = compact.indexOf(R"(,"/p/2501.jsonl")", start);
    // indexOf() gives -1 when the key is missing, which would make start equal to key.size() - 1;
    // a larger value therefore means that the key was found.
    ASSERT_GT(start, key.size() - 1);
    ASSERT_GT(end, start);
    const std::optional<QJsonObject> entry =
        base::json::parseObject(compact.mid(start, end - start));
    ASSERT_TRUE(entry);
    const QByteArray edited = compact.left(start) +
                              QJsonDocument(*entry).toJson(QJsonDocument::Indented) +
                              compact.mid(end);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Both texts describe the same cache, so one expected value serves for both, whether read from
    // a file or decoded from memory. Truncating on open keeps the first text from showing behind
    // the second.
    for (const QByteArray& text : {compact, edited}) {
        QFile file(folder.filePath(QStringLiteral("cache.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
        file.close();
        EXPECT_EQ(CacheFile::read(file.fileName()), cache);
        EXPECT_EQ(CacheFile::decode(text), cache);
    }
}

// What may stand at the cache's path in place of our own file. Our writer only ever puts a
// regular file there: anything else is no cache, and a FIFO must not hold up the restart.
enum class InPlace { fifo, linkToACache, folder };

struct InPlaceCase {
    const char* name;
    InPlace inPlace;
};

const InPlaceCase kInPlaceCases[] = {
    {"Fifo", InPlace::fifo},
    {"LinkToACache", InPlace::linkToACache},
    {"Folder", InPlace::folder},
};

class ParseCacheInPlaceTest : public ::quillmere::testing::TableTest<InPlaceCase> {};

TABLE_TEST_P(ParseCacheInPlaceTest, ReadsAsNoCacheAtOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("parsecache-claude.json"));
    switch (GetParam().inPlace) {
    case InPlace::fifo:
        // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
        // does here, so a plain open would hang.
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case InPlace::linkToACache: {
        QFile target(folder.filePath(QStringLiteral("elsewhere.json")));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(sampleCache().encode());
        target.close();
        // The target is a cache that reads well under its own name. That leaves the link itself as
        // the reason why the same bytes are refused through the other path.
        ASSERT_TRUE(CacheFile::read(target.fileName())); // readable where it stands
        ASSERT_TRUE(QFile::link(target.fileName(), path));
        break;
    }
    case InPlace::folder:
        ASSERT_TRUE(QDir().mkdir(path));
        break;
    }
    // Starts out filled, so that finding it empty at the end shows that read() returned and gave
    // no cache, not that it was never assigned.
    std::optional<CacheFile> read = sampleCache();
    EXPECT_TRUE(
        quillmere::testing::endsWithoutAWriter(path, [&] { read = CacheFile::read(path); }));
    EXPECT_FALSE(read);
}

INSTANTIATE_TABLE(Cases, ParseCacheInPlaceTest, kInPlaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct TextCase {
    const char* name;
    QString text;
};

// Paths, model names and titles come from other programs' files: any text must come back.
const TextCase kTextCases[] = {
    {"QuotesAndBackslashes", QStringLiteral("/p/\"q\"\\x.jsonl")},
    {"ControlCharacters", QString::fromUtf16(u"/p/\u0001\t\n\r\u001f\u007f.jsonl")},
    {"NonAscii", QString::fromUtf16(u"/p/Caf\u00E9/\u65E5\u672C/\U0001F600.jsonl")},
    {"SlashesAndBraces", QStringLiteral("/p/{a}/[b]/c:d,e.jsonl")},
};

class ParseCacheTextTest : public ::quillmere::testing::TableTest<TextCase> {};

TABLE_TEST_P(ParseCacheTextTest, AnyTextRoundTripsAsKeyAndValue)
{
    const QString& text = GetParam().text;
    CacheFile cache = sampleCache();
    CachedFile entry = cache.entries.value(QStringLiteral("/p/a.jsonl"));
    // The entry is a copy of the sample's, and the sample has one day, so begin() points at a real
    // element.
    DayUsage& day = entry.days.toChange().begin()->second;
    day.tokensByModel.insert(text, day.tokens);
    day.modelCounts.insert(text, 1);
    entry.sessionMeta->aiTitle = text;
    entry.origins->recordPrompt(text, base::Instant{6}, base::Instant{0}, text);
    // The same text now serves as path, model name, title, group and label, so it is tried both as
    // a member's name and as a value.
    cache.entries.insert(text, entry);
    const QByteArray encoded = cache.encode();
    EXPECT_EQ(CacheFile::decode(encoded), cache) << encoded.constData();
    const std::optional<QJsonObject> json = base::json::parseObject(encoded);
    ASSERT_TRUE(json);
    EXPECT_EQ(base::json::compact(*json), encoded);
}

INSTANTIATE_TABLE(Cases, ParseCacheTextTest, kTextCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct ParseCacheDecodeCase {
    const char* name;
    const char* json;
    bool readable;
};

// Ends with a comma and is joined to the literals beside it, so another member has to follow
// wherever it is used.
#define ENTRY_IDENTITY R"("device":1,"inode":2,"size":3,)"
// One bad entry or reply makes the whole document unreadable. Days are a flat list of a day
// followed by its usage, so a list of one element is refused. A usage may lack its breakdown and
// an entry its digest, but a reply needs its premium: without it there are nine fields instead of
// ten. Counters and digests must be numbers, and a digest may be negative.
const ParseCacheDecodeCase kParseCacheDecodeCases[] = {
    {"EntryWithoutBreakdownOrMeta",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("replies":[],
        "days":[0,{"tokens":{"inputTokens":1,"outputTokens":2,"cacheCreationTokens":3,"cacheReadTokens":4},
        "tokensByModel":{},"modelCounts":{}}]}}})",
     true},
    {"Version7EntryWithoutRepliesOrIdentity",
     R"({"schemaVersion":7,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,"days":[]}}})",
     false},
    {"EntryWithoutModDate",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"parsedBytes":0,)" ENTRY_IDENTITY
     R"("replies":[],"days":[]}}})",
     false},
    {"OddDays",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("replies":[],"days":[0]}}})",
     false},
    {"Truncated", R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{)", false},
    {"OriginsWithoutHeadless",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("replies":[],"days":[],
        "origins":{"groups":{},"current":""}}}})",
     false},
    {"ReplyWithoutPremium",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("days":[],
        "replies":[["6c1b07bc7bbc4be347939ac4a93c437a",0,null,1,2,3,4,0,0]]}}})",
     false},
    {"ReplyCounterAsText",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("days":[],
        "replies":[["6c1b07bc7bbc4be347939ac4a93c437a",0,null,"1",2,3,4,0,0,0]]}}})",
     false},
    {"ReplyModelAsNumber",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("days":[],
        "replies":[["6c1b07bc7bbc4be347939ac4a93c437a",0,5,1,2,3,4,0,0,0]]}}})",
     false},
    {"EntryWithDigest",
     R"({"schemaVersion":9,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("parsedDigest":-5,"replies":[],"days":[]}}})",
     true},
    {"DigestAsText",
     R"({"schemaVersion":9,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("parsedDigest":"5","replies":[],"days":[]}}})",
     false},
    {"ReplyComplete",
     R"({"schemaVersion":8,"timeZoneIdentifier":"UTC","entries":{"/a":{"modDate":1,"parsedBytes":0,)" ENTRY_IDENTITY
     R"("days":[],
        "replies":[["6c1b07bc7bbc4be347939ac4a93c437a",0,"claude-opus-4-5",1,2,3,4,0,0,0.5]]}}})",
     true},
};
#undef ENTRY_IDENTITY

class ParseCacheDecodeTest : public ::quillmere::testing::TableTest<ParseCacheDecodeCase> {};

TABLE_TEST_P(ParseCacheDecodeTest, ReadsOrRefusesTheWholeDocument)
{
    EXPECT_EQ(CacheFile::decode(QByteArray(GetParam().json)).has_value(), GetParam().readable);
}

INSTANTIATE_TABLE(Cases, ParseCacheDecodeTest, kParseCacheDecodeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A cache written before entries kept their digest is still read: its entries have none, so a
// change to their transcript is read from its start rather than taken for an append.
TEST(ParseCacheTest, AnEntryWithoutADigestReadsWithNone)
{
    CacheFile cache = sampleCache();
    QByteArray text = cache.encode();
    // The digest 0xF00D000000000001 written as a signed number: its top bit is set, so it reads as
    // 0xF00D000000000001 - 2^64 = -1149262329909608447. It has to follow the value set in
    // sampleCache().
    const QByteArray digest = R"("parsedDigest":-1149262329909608447,)";
    ASSERT_EQ(text.count(digest), 1) << text.constData();
    text.replace(digest, "");
    // Changed only after the text was made, so cache is now what the shortened text should decode
    // to. Zero stands for no digest and is left out on writing, which the last line checks.
    cache.entries[QStringLiteral("/p/a.jsonl")].parsedDigest = 0;
    EXPECT_EQ(CacheFile::decode(text), cache);
    EXPECT_EQ(cache.encode(), text); // and written so again
}

TEST(ParseCacheTest, OriginsRoundTripAndAreRefusedWithoutHeadless)
{
    insights::ClaudeAutomation::SessionOrigins origins;
    origins.recordPrompt(QStringLiteral("k"), base::Instant{1.5}, base::Instant{86400 * 100},
                         QStringLiteral("Label me"));
    origins.addCost(base::Instant{86400 * 100}, 0.25);
    origins.noteEarliest({QStringLiteral("x")}, base::Instant{3});
    CacheFile cache;
    cache.timeZoneIdentifier = QStringLiteral("UTC");
    CachedFile entry;
    entry.origins = origins;
    cache.entries.insert(QStringLiteral("/a"), entry);
    const QByteArray encoded = cache.encode();
    const std::optional<CacheFile> decoded = CacheFile::decode(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->entries.value(QStringLiteral("/a")).origins, origins);
    // Proves that the edit below finds something to remove. Its comma goes with it, so the text
    // stays valid JSON and what is refused is the missing member.
    ASSERT_TRUE(encoded.contains("\"headless\":false,"));
    EXPECT_FALSE(CacheFile::decode(QByteArray(encoded).replace("\"headless\":false,", "")));
}

// Our writer puts the groups in key order; an edited cache may not, and may name a group twice:
// the group keeps the place of its first mention and what its last one holds.
TEST(ParseCacheTest, GroupsOutOfOrderOrNamedTwiceReadAsOne)
{
    using insights::ClaudeAutomation::TemplateKey;
    // The member of the group `key` that counts `count` prompts.
    const auto group = [](const char* key, int count) {
        return QByteArray(R"(")") + key + R"(":{"cost":[],"count":)" + QByteArray::number(count) +
               "}";
    };
    // Each case pairs the text of the groups with the keys and counts expected in order of
    // reading. In the second, b counts 1, a counts 2 and b comes again with 3: b stays first but
    // now holds 3, giving b 3, a 2.
    const std::pair<QByteArray, QList<std::pair<QString, qint64>>> cases[] = {
        {group("a", 1) + "," + group("b", 2) + "," + group("c", 3), {{"a", 1}, {"b", 2}, {"c", 3}}},
        {group("b", 1) + "," + group("a", 2) + "," + group("b", 3), {{"b", 3}, {"a", 2}}},
        {group("a", 1) + "," + group("b", 2) + "," + group("b", 3) + "," + group("c", 4),
         {{"a", 1}, {"b", 3}, {"c", 4}}},
        {group("a", 1) + "," + group("a", 2), {{"a", 2}}},
    };
    for (const auto& [groups, expected] : cases) {
        const QByteArray compact =
            R"({"entries":{"/a":{"days":[],"device":1,"inode":2,"modDate":1,"origins":{"current":"","groups":{)" +
            groups +
            R"(},"headless":false},"parsedBytes":0,"replies":[],"size":3}},)"
            R"("schemaVersion":9,"timeZoneIdentifier":"UTC"})";
        // The same with white space, which the full parser reads.
        const QByteArray spaced = QByteArray(compact).replace(R"(,")", R"(, ")");
        for (const QByteArray& text : {compact, spaced}) {
            const std::optional<CacheFile> decoded = CacheFile::decode(text);
            ASSERT_TRUE(decoded) << text.constData();
            const auto& origins = decoded->entries.value(QStringLiteral("/a")).origins;
            ASSERT_TRUE(origins);
            QList<std::pair<QString, qint64>> read;
            // Walks the groups in their stored order, so a wrong place fails as well as a wrong
            // count; a key listed twice would make the list too long.
            for (auto it = origins->groups.begin(); it != origins->groups.end(); ++it) {
                read.append({it.key().toString(), it.value().count});
            }
            EXPECT_EQ(read, expected) << text.constData();
            for (const auto& [key, count] : expected) { // found through the table
                EXPECT_EQ(origins->groups.value(TemplateKey(key)).count, count) << text.constData();
            }
        }
    }
}

TEST(ParseCacheTest, OnlyCwdIsWrittenForAMetaWithOnlyCwd)
{
    CacheFile cache;
    CachedFile entry;
    entry.sessionMeta = SessionMeta{{}, {}, QStringLiteral("/w"), {}, {}};
    cache.entries.insert(QStringLiteral("/a"), entry);
    // The closing brace is part of the search text, so a member written for any of the four unset
    // fields would make it fail.
    EXPECT_TRUE(cache.encode().contains(R"("sessionMeta":{"cwd":"/w"})"));
    EXPECT_FALSE(entry.isComplete());
}

// The transcripts of a project name one working folder: a cache read keeps its text once.
TEST(ParseCacheTest, KeepsEachWorkingFolderOnceAmongTheEntriesRead)
{
    CacheFile cache = sampleCache();
    CachedFile entry = cache.entries.value(QStringLiteral("/p/a.jsonl"));
    // Four entries with the same folder, beside the sample's own two, the first of which keeps
    // "/w".
    for (int file = 0; file < 4; ++file) {
        entry.sessionMeta->cwd = QStringLiteral("/work/project");
        cache.entries.insert(QStringLiteral("/p/%1.jsonl").arg(file), entry);
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("cache.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray text = cache.encode();
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    for (const std::optional<CacheFile>& read :
         {CacheFile::decode(text), CacheFile::read(file.fileName())}) {
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, cache);
        // Returns the address of the characters, not the text. Equal addresses mean that the
        // entries share one buffer, which comparing the texts could not tell apart from equal
        // copies.
        const auto textOf = [&read](int at) {
            return read->entries.constFind(QStringLiteral("/p/%1.jsonl").arg(at))
                ->sessionMeta->cwd->constData();
        };
        for (int at = 1; at < 4; ++at) {
            EXPECT_EQ(textOf(at), textOf(0));
        }
    }
}

TEST(ModelNameTest, EqualNamesAreOneWordAndNoneDiffersFromAnEmptyName)
{
    const ModelName opus(QStringLiteral("claude-opus-4-5"));
    const ModelName again(std::optional<QString>(QStringLiteral("claude-opus-4-5")));
    const ModelName empty(QString{});
    const ModelName none(std::nullopt);

    EXPECT_EQ(opus, again);
    // Compares addresses: two names built apart from equal text must refer to one stored string.
    EXPECT_EQ(&*opus, &*again);
    EXPECT_EQ(*opus, QStringLiteral("claude-opus-4-5"));
    EXPECT_NE(opus, ModelName(QStringLiteral("claude-haiku-4-5")));
    EXPECT_TRUE(empty.has_value());
    EXPECT_FALSE(none.has_value());
    // A name that is empty is still a name, so it must differ from no name at all; replies without
    // a model depend on that difference.
    EXPECT_NE(empty, none);
    EXPECT_EQ(none, ModelName());
    EXPECT_EQ(none.value_or(QStringLiteral("<unattributed>")), QStringLiteral("<unattributed>"));
    // A ModelName must also be accepted where code expects a std::optional<QString>, and then
    // compare by its text.
    const std::optional<QString>& asOptional = opus;
    EXPECT_EQ(asOptional, QStringLiteral("claude-opus-4-5"));
}

} // namespace
} // namespace quillmere::providers::claude
