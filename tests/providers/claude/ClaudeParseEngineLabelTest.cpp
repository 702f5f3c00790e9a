#include "ClaudeParseEngineFixture.h"

#include <QStringList>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;

// A typed prompt whose text is long enough for a template key.
QByteArray typed(const char* time, const char* firstLine)
{
    return QByteArray(R"({"type":"user","timestamp":")") + time +
           R"(","message":{"role":"user","content":")" + firstLine +
           R"(\nRun it for the billing service and post the summary to the team channel."}})"
           "\n";
}

// The automation view's templates, as label → runs.
QMap<QString, qint64> shownTemplates(const ParseResult& result)
{
    QMap<QString, qint64> shown;
    for (const ClaudeAutomation::Template& entry : result.automationTemplates) {
        qint64 runs = 0;
        for (const auto& [day, count] : entry.runs) {
            runs += count;
        }
        shown.insert(entry.label, runs);
    }
    return shown;
}

// How many of the kept groups hold a label.
int labelsHeld(const ClaudeParseEngine& engine)
{
    int held = 0;
    for (const CachedFile& entry : engine.fileCache()) {
        if (!entry.origins) {
            continue;
        }
        for (auto group = entry.origins->groups.cbegin(); group != entry.origins->groups.cend();
             ++group) {
            held += group.label() ? 1 : 0;
        }
    }
    return held;
}

class ClaudeParseEngineLabelTest : public ClaudeParseEngineTest {
protected:
    // Two sessions run the same prompt hours apart, named by the later one's label; a third
    // prompt is typed once, which no view shows.
    void writeTree()
    {
        const base::Instant modified = kParseEngineNow - 600;
        write(QStringLiteral("p/a.jsonl"),
              typed("2026-03-16T08:00:00Z", "Nightly billing report") +
                  line("a1", "2026-03-16T08:00:01Z", 10),
              modified);
        write(QStringLiteral("p/b.jsonl"),
              typed("2026-03-16T10:00:00Z", "Nightly billing report") +
                  line("b1", "2026-03-16T10:00:01Z", 10) +
                  typed("2026-03-16T10:30:00Z", "A question asked once, about the café") +
                  line("b2", "2026-03-16T10:30:01Z", 10),
              modified);
    }

    const QMap<QString, qint64> m_expected{{QStringLiteral("Nightly billing report"), 2}};
};

// Only the group that names the template shown has its label read: the others' are never made.
TEST_F(ClaudeParseEngineLabelTest, AColdParseShowsTheLabelsAndReadsNoOtherOne)
{
    writeTree();
    const ParseResult cold = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(shownTemplates(cold), m_expected);
    EXPECT_EQ(labelsHeld(*m_engine), 1);
}

TEST_F(ClaudeParseEngineLabelTest, ARestartShowsTheSameLabelsAndKeepsOnlyThose)
{
    writeTree();
    const ParseResult cold = m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    const std::unique_ptr<ClaudeParseEngine> restarted = makeEngine();
    restarted->loadParseCache();
    ASSERT_FALSE(restarted->isCacheEmpty());
    EXPECT_EQ(labelsHeld(*restarted), 1);
    const ParseResult warm = restarted->parseAll(kParseEngineNow);
    EXPECT_EQ(shownTemplates(warm), m_expected);
    EXPECT_EQ(warm, cold);
    EXPECT_EQ(restarted->fileCache(), m_engine->fileCache());
    EXPECT_EQ(restarted->linesRead(), 0);
}

// A group is labelled by the first of its prompts that gives a label: one whose first line holds
// only marks gives none, and the next prompt of the group is read for it.
TEST_F(ClaudeParseEngineLabelTest, AGroupWhosePromptGivesNoLabelIsNamedByItsNextPrompt)
{
    const base::Instant modified = kParseEngineNow - 600;
    write(QStringLiteral("p/a.jsonl"),
          typed("2026-03-16T08:00:00Z", R"(##\nNightly billing report)") +
              line("a1", "2026-03-16T08:00:01Z", 10) +
              typed("2026-03-16T10:00:00Z", "## Nightly billing report") +
              line("a2", "2026-03-16T10:00:01Z", 10),
          modified);
    const ParseResult cold = m_engine->parseAll(kParseEngineNow);
    EXPECT_EQ(shownTemplates(cold),
              (QMap<QString, qint64>{{QStringLiteral("Nightly billing report"), 2}}));
}

// What a restart would read of the labels gone, they are read again from the transcripts.
TEST_F(ClaudeParseEngineLabelTest, WithoutTheCacheTheLabelsAreReadAgain)
{
    writeTree();
    const ParseResult cold = m_engine->parseAll(kParseEngineNow);
    m_engine->saveParseCache(true, kParseEngineNow);
    ASSERT_TRUE(QFile::remove(m_engine->parseCacheURL()));
    const std::unique_ptr<ClaudeParseEngine> restarted = makeEngine();
    restarted->loadParseCache();
    ASSERT_TRUE(restarted->isCacheEmpty());
    const ParseResult again = restarted->parseAll(kParseEngineNow);
    EXPECT_EQ(shownTemplates(again), m_expected);
    EXPECT_EQ(again, cold);
}

} // namespace
} // namespace quillmere::providers::claude
