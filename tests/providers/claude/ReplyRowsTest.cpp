/*
 * Holds the reply rows to outside measures: base64 text against Qt's own encoder and a list of
 * malformed texts, rows against the replies they were written from. Each row is appended to an
 * empty buffer and read back through a reader over the same bytes. Prefixes of that row then have
 * to be refused.
 */
#include "providers/claude/ReplyRows.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmere::providers::claude {
namespace {

using insights::ClaudeAutomation::TemplateKey;

// Every length of piece up to a few groups, against Qt's writer, and every byte value.
TEST(ReplyRowsTest, DecodesWhatQtsBase64WriterWrites)
{
    // One byte is added after each check, so size 0 tries the empty text. The step of 37 is odd,
    // so 256 steps in a row meet each byte value once: size 0 adds 11, size 7 adds 270, kept as
    // 14.
    QByteArray bytes;
    std::string decoded;
    for (int size = 0; size < 300; ++size) {
        const QByteArray text = bytes.toBase64();
        ASSERT_TRUE(ReplyRows::decodeBase64(text.toStdString(), decoded)) << size;
        EXPECT_EQ(decoded, bytes.toStdString()) << size;
        bytes.append(static_cast<char>(size * 37 + 11));
    }
}

TEST(ReplyRowsTest, RefusesTextThatIsNotPaddedBase64)
{
    std::string decoded;
    // Two of these fail on the bits that padding drops, which must be zero: in "QR==" R is 17,
    // with low four bits 0001, and in "QUK=" K is 10, with low two bits 10.
    for (const char* text : {"QQ", "QQ=", "QQ==QQ==", "Q===", "=QQQ", "QR==", "QUI=QUJD", "QUJ*",
                             "QU\nJD", "QUJD QUJD", "QUK="}) {
        EXPECT_FALSE(ReplyRows::decodeBase64(text, decoded)) << text;
    }
}

// Rows of the extremes each field takes come back as they were written, and a row cut anywhere
// is refused.
TEST(ReplyRowsTest, RowsReadBackAsWrittenAndRefuseBeingCutShort)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const CountedReply replies[] = {
        {CountedReply::keyOf("msg_1", "req_1"),
         {},
         {},
         ClaudeTokenUsage{0, 0, 0, 0, 0, 0, 0.0},
         {}},
        {CountedReply::keyOf("msg_2", std::nullopt),
         {},
         {},
         ClaudeTokenUsage{kMax, kMin, -1, 127, 128, 1LL << 40, -0.0},
         TemplateKey::fromValue(0xFFFF'FFFF'FFFF'FFFFULL)},
        {CountedReply::keyOf("msg_3", std::nullopt),
         {},
         {},
         ClaudeTokenUsage{1, 2, 3, 4, 5, 6, 0.125},
         TemplateKey(QStringLiteral("headless"))},
    };
    // 300 no longer fits in one byte, and 4294967295 is the largest unsigned 32-bit value.
    const ReplyRows::Places places[] = {{0, 0, 0}, {300, 1, 0}, {4294967295U, 4294967295U, 7}};
    for (std::size_t at = 0; at < std::size(replies); ++at) {
        QByteArray bytes;
        ReplyRows::append(bytes, replies[at], places[at]);
        const std::string row = bytes.toStdString();
        ReplyRows::Reader reader(row);
        ReplyRows::Row read;
        ASSERT_TRUE(reader.next(read)) << at;
        EXPECT_TRUE(reader.atEnd()) << at;
        EXPECT_EQ(read.key, replies[at].key) << at;
        EXPECT_EQ(read.usage, replies[at].usage) << at;
        // -0.0 and 0.0 compare equal, so the check of usage above would miss a lost sign.
        EXPECT_EQ(std::signbit(read.usage.premiumCost),
                  std::signbit(replies[at].usage.premiumCost));
        EXPECT_EQ(read.places.day, places[at].day) << at;
        EXPECT_EQ(read.places.model, places[at].model) << at;
        const ReplyRows::GroupKind kind = !replies[at].group ? ReplyRows::GroupKind::None
                                          : replies[at].group->isText()
                                              ? ReplyRows::GroupKind::Text
                                              : ReplyRows::GroupKind::Digits;
        EXPECT_EQ(read.group, kind) << at;
        if (kind == ReplyRows::GroupKind::Digits) {
            EXPECT_EQ(read.digits, replies[at].group->word()) << at;
        }
        if (kind == ReplyRows::GroupKind::Text) {
            EXPECT_EQ(read.places.text, places[at].text) << at;
        }
        // The cuts start at 0, an empty input, and end one byte short of the whole row.
        for (std::size_t cut = 0; cut < row.size(); ++cut) {
            ReplyRows::Reader shorter(std::string_view(row).substr(0, cut));
            ReplyRows::Row partial;
            EXPECT_FALSE(shorter.next(partial)) << at << " cut at " << cut;
        }
    }
}

} // namespace
} // namespace quillmere::providers::claude
