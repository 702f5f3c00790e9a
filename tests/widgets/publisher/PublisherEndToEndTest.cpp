/*
 * Checks that the readings stored by a single publisher pass can be fetched by another process.
 * The test sets two fake tools to known percentages and publishes; getLimits() then runs the tool
 * server once per question and unpacks its JSON-RPC reply. The pass must be finished before the
 * first question, as the server shares no memory with the test.
 */
#include "PublisherFixture.h"
#include "support/ToolServerRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;

// One pass of the publisher, then the built program's agent tool server on the same data
// folder, as a coding agent would start it.
class PublisherEndToEndTest : public PublisherFixture {
protected:
    // `provider` is pasted in unescaped, so it must be a plain identifier. Output that is not
    // exactly one JSON document, or a reply without a result, gives an empty object.
    QJsonObject getLimits(const char* provider)
    {
        const quillmere::testing::ToolServerRun run = quillmere::testing::runToolServer(
            QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)") +
            R"({"name":"get_limits","arguments":{"provider":")" + provider + "\"}}}\n");
        EXPECT_TRUE(run.finished);
        const QByteArray line = run.standardOutput.trimmed();
        return QJsonDocument::fromJson(line).object().value(QLatin1StringView("result")).toObject();
    }
};

TEST_F(PublisherEndToEndTest, TheToolServerAnswersWithTheReadingsOfOnePass)
{
    storeTools(QStringLiteral("QM.enabledTools"),
               {QStringLiteral("devin"), QStringLiteral("kimi")});
    connect(ToolID::Devin, 42);
    connect(ToolID::Kimi, 7.5);
    // The server cannot see the manual clock. Real time keeps the pass fresh for the stale check
    // below.
    m_clock.setNow(base::Instant::fromSecondsSince1970(
        static_cast<double>(QDateTime::currentSecsSinceEpoch())));
    publisher().start(model());
    publisher().publish(true);

    const QJsonObject result = getLimits("devin");
    // A missing field also reads as false, so an empty result gets past this and is caught by the
    // account count.
    ASSERT_FALSE(result.value(QLatin1StringView("isError")).toBool())
        << QJsonDocument(result).toJson().constData();
    const QJsonObject answer = result.value(QLatin1StringView("structuredContent")).toObject();
    EXPECT_FALSE(answer.value(QLatin1StringView("stale")).toBool());
    const QJsonArray accounts = answer.value(QLatin1StringView("accounts")).toArray();
    ASSERT_EQ(accounts.size(), 1);
    const QJsonObject window =
        accounts.at(0).toObject().value(QLatin1StringView("windows")).toArray().at(0).toObject();
    EXPECT_EQ(window.value(QLatin1StringView("usedPercent")).toDouble(), 42.0);

    const QJsonObject kimi =
        getLimits("kimi").value(QLatin1StringView("structuredContent")).toObject();
    // A missing step in this chain ends as 0.0, so it fails the comparison instead of crashing.
    // The fraction shows that the percentage is not rounded on the way.
    EXPECT_EQ(kimi.value(QLatin1StringView("accounts"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QLatin1StringView("windows"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QLatin1StringView("usedPercent"))
                  .toDouble(),
              7.5);
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
