/*
 * Runs the built widget host as a separate process and judges it from outside, by its exit code,
 * its error output and the image it writes. prepare() first puts the payload file into the state
 * under test inside a temporary home, then render() starts the program with its environment
 * pointed at that home. One test goes through each payload state, widget and family and checks the
 * image size; the other checks that bad arguments are refused.
 */
#include "base/Clock.h"
#include "support/Patience.h"
#include "support/TestPaths.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetTimeline.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::widgets::extension {
namespace {

// The fixture payload as one of the states a user's desktop can be in.
enum class PayloadState { Fresh, Stale, Empty, Hidden, Malformed, Unreadable, Missing };

struct RenderRun {
    int exitCode = -1;
    QString errors;
};

// Runs the built host with --render over a container holding `state`.
class WidgetRenderTest : public ::testing::Test {
protected:
    void prepare(PayloadState state)
    {
        const QString group = m_home.path() + QStringLiteral("/data/quillmere/group");
        QDir().mkpath(group);
        const QString path = group + QStringLiteral("/widget-payload.json");
        // Both removals are needed, because an earlier state may have left either a file or a
        // folder at this path, and one test goes through the states in a single home.
        QFile::remove(path);
        QDir(path).removeRecursively();
        QFile fixture(quillmere::testing::fixturesDir() +
                      QStringLiteral("/widgets/payload-fresh.json"));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        WidgetPayload payload = WidgetPayload::decode(fixture.readAll()).value();
        switch (state) {
        case PayloadState::Fresh:
            // The program runs in its own process on real time, so the ages are set against the
            // system clock and not a manual one. A minute old stands for fresh, an hour for stale.
            payload.updatedAt = base::Clock::system().now() - 60;
            break;
        case PayloadState::Stale:
            payload.updatedAt = base::Clock::system().now() - 3600;
            break;
        case PayloadState::Empty:
            payload = WidgetPayload();
            payload.updatedAt = base::Clock::system().now();
            break;
        case PayloadState::Hidden:
            payload.updatedAt = base::Clock::system().now();
            // The tools' records stay in the payload; only the list of enabled ones is emptied,
            // which differs from the Empty state.
            payload.enabledToolIDs.clear();
            break;
        case PayloadState::Malformed: {
            QFile bad(path);
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
            bad.write("{\"updatedAt\": [");
            // Returns early so the code after the switch does not overwrite the broken text with a
            // good payload.
            return;
        }
        case PayloadState::Unreadable:
            // A folder where the file should be: there, but its bytes cannot be read.
            ASSERT_TRUE(QDir().mkpath(path));
            return;
        case PayloadState::Missing:
            return;
        }
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(*payload.toJson()).toJson());
    }

    RenderRun render(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_DATA_HOME lead the program to the file prepare() wrote and away from the
        // real user's data. The offscreen platform lets it draw without a display.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_home.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(quillmere::testing::binaryFile(QStringLiteral("quillmere-widgets")),
                      QStringList{QStringLiteral("--render")} + arguments);
        EXPECT_TRUE(process.waitForFinished(quillmere::testing::kPatienceMs));
        return RenderRun{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    QString output(const QString& name) const { return m_home.path() + QLatin1Char('/') + name; }

    QTemporaryDir m_home;
};

TEST_F(WidgetRenderTest, DrawsEveryWidgetInEveryFamilyAndState)
{
    for (const PayloadState state :
         {PayloadState::Fresh, PayloadState::Stale, PayloadState::Empty, PayloadState::Hidden,
          PayloadState::Malformed, PayloadState::Unreadable, PayloadState::Missing}) {
        prepare(state);
        for (const WidgetDescription& widget : widgetBundle()) {
            for (const WidgetFamily family : widget.families) {
                // The state's number ends the name, so the images of different states do not
                // overwrite one another.
                const QString name = QStringLiteral("%1-%2-%3.png")
                                         .arg(widget.selfReportKind, toRaw(family))
                                         .arg(static_cast<int>(state));
                const QString file = quillmere::testing::renderFile(name);
                QFile::remove(file); // the last run's image proves nothing
                const RenderRun run = render({widget.selfReportKind, toRaw(family), file});
                EXPECT_EQ(run.exitCode, 0) << name.toStdString() << run.errors.toStdString();
                const QImage image(file);
                // The image is drawn at twice the family's size in each direction. A file that was
                // never written loads as a null image of size zero, so this also catches a missing
                // one.
                EXPECT_EQ(image.size(), familySize(family) * 2) << name.toStdString();
            }
        }
    }
}

TEST_F(WidgetRenderTest, UnknownKindOrFamilyIsASentenceAndExitTwo)
{
    // The payload is good, so the exit code can come only from the arguments.
    prepare(PayloadState::Fresh);
    const RenderRun kind = render({QStringLiteral("clock"), QStringLiteral("small"), output("a")});
    EXPECT_EQ(kind.exitCode, 2);
    EXPECT_TRUE(kind.errors.contains(QStringLiteral("is not a widget kind")))
        << kind.errors.toStdString();
    const RenderRun family = render({QStringLiteral("focus"), QStringLiteral("huge"), output("b")});
    EXPECT_EQ(family.exitCode, 2);
    EXPECT_TRUE(family.errors.contains(QStringLiteral("is not a widget family")));
    // Large is a real family, but this kind does not come in it, so the message differs from that
    // for an unknown one. The kind is given by its long name here and by its short one above.
    const RenderRun size =
        render({QStringLiteral("QuillmereFocus"), QStringLiteral("large"), output("c")});
    EXPECT_EQ(size.exitCode, 2);
    EXPECT_TRUE(size.errors.contains(QStringLiteral("comes in no large size")));
    // The family and the output file are left out, which gives the same exit code.
    const RenderRun missing = render({QStringLiteral("focus")});
    EXPECT_EQ(missing.exitCode, 2);
    // A refused call must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(output("a")));
}

} // namespace
} // namespace quillmere::widgets::extension
