#include "forecast/HistoryFiles.h"

#include "base/Files.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::forecast {
namespace {

// Whole numbers only; anything else refuses the file.
std::optional<int> countFromJson(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toInt();
}

void writeCount(const int& count, base::json::JsonWriter& writer)
{
    writer.set(QLatin1StringView("count"), count);
}

struct ReadCase {
    const char* name;
    const char* contents; // nullptr: no file
    QList<int> expected;
    bool fileKept;
};

const ReadCase kReadCases[] = {
    {"Missing", nullptr, {}, false},
    {"Records", "[1,2,3]", {1, 2, 3}, true},
    {"EmptyArray", "[]", {}, true},
    {"NotJson", "[1,", {}, false},
    {"NotAnArray", R"({"count":1})", {}, false},
    {"OneRefused", R"([1,"two",3])", {}, false},
};

class HistoryFilesReadTest : public ::quillmere::testing::TableTest<ReadCase> {
protected:
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(HistoryFilesReadTest, ReadsAllRecordsOrDeletesTheFile)
{
    const ReadCase& c = GetParam();
    const QString path = historyfiles::path(QStringLiteral("counts"), QStringLiteral("a"));
    if (c.contents) {
        ASSERT_TRUE(base::writeFileAtomically(path, QByteArray(c.contents)));
    }
    EXPECT_EQ(historyfiles::readRecords(path, countFromJson), c.expected);
    EXPECT_EQ(QFile::exists(path), c.fileKept);
}

INSTANTIATE_TABLE(Cases, HistoryFilesReadTest, kReadCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HistoryFilesTest, EncodesEveryRecordInOrder)
{
    const std::optional<QJsonArray> array =
        historyfiles::encodeRecords(QList<int>{4, 5}, writeCount);
    ASSERT_TRUE(array);
    EXPECT_EQ(base::json::compact(*array), QByteArray(R"([{"count":4},{"count":5}])"));
}

TEST(HistoryFilesTest, RefusesRecordsJsonCannotHold)
{
    const auto writeRatio = [](const double& ratio, base::json::JsonWriter& writer) {
        writer.set(QLatin1StringView("ratio"), ratio);
    };
    EXPECT_FALSE(historyfiles::encodeRecords<double>({0.5, std::nan("")}, writeRatio));
}

} // namespace
} // namespace quillmere::forecast
