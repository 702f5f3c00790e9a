/*
 * Checks the static table that describes each tool, mostly by walking toolDescriptors() and
 * testing rules that hold between fields. A tool is either generic, with makeService set, or rich,
 * with makeProvider set, and several other fields must agree with that choice. The fixed counts
 * make a tool that is added or changed show up here, so they have to be updated along with the
 * table.
 */
#include "core/ToolDescriptor.h"

#include <QColor>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

namespace quillmere::core {
namespace {

// Turns a null pointer into an empty string, so a field that was left out fails an isEmpty check
// like a blank one.
QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

TEST(ToolDescriptorTest, TheListCoversEveryToolOnceInDeclarationOrder)
{
    const std::span<const ToolDescriptor* const> descriptors = toolDescriptors();
    // Stops the test on a wrong size, because front() and back() below must not be called on an
    // empty span.
    ASSERT_EQ(descriptors.size(), 26U);
    for (std::size_t index = 0; index < descriptors.size(); ++index) {
        ASSERT_NE(descriptors[index], nullptr);
        // The numeric value of the id is the position in the list, so the enum and the table must
        // keep the same order.
        EXPECT_EQ(static_cast<std::size_t>(descriptors[index]->id), index) << index;
        // Compares addresses: the lookup has to return the very object in the list, not an equal
        // copy.
        EXPECT_EQ(&toolDescriptor(descriptors[index]->id), descriptors[index]);
    }
    EXPECT_EQ(descriptors.front()->id, ToolID::Claude);
    EXPECT_EQ(descriptors.back()->id, ToolID::OpenAIAPI);
}

TEST(ToolDescriptorTest, NamesAndCodesAreSetAndUnique)
{
    static const QRegularExpression rawForm(QStringLiteral("^[a-z]+$"));
    static const QRegularExpression codeForm(QStringLiteral("^[A-Z]{3}$"));
    // Six upper-case digits without a leading "#".
    static const QRegularExpression hexForm(QStringLiteral("^[0-9A-F]{6}$"));
    QSet<QString> raws;
    QSet<QString> names;
    QSet<QString> codes;
    for (const ToolDescriptor* tool : toolDescriptors()) {
        const QString raw = text(tool->raw);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_TRUE(rawForm.match(raw).hasMatch());
        EXPECT_FALSE(text(tool->displayName).isEmpty());
        EXPECT_TRUE(codeForm.match(text(tool->shortCode)).hasMatch());
        EXPECT_TRUE(hexForm.match(text(tool->brandHex)).hasMatch());
        for (const int channel : tool->accent) {
            EXPECT_GE(channel, 0);
            EXPECT_LE(channel, 255);
        }
        raws.insert(raw);
        names.insert(text(tool->displayName));
        codes.insert(text(tool->shortCode));
    }
    // A set ignores a repeated insert, so 26 entries after 26 tools prove that no two share a
    // value.
    EXPECT_EQ(raws.size(), 26);
    EXPECT_EQ(names.size(), 26);
    EXPECT_EQ(codes.size(), 26);
}

// The accent colour and the widgets' brand colour are one colour written two ways.
TEST(ToolDescriptorTest, TheBrandColourIsTheAccentColour)
{
    for (const ToolDescriptor* tool : toolDescriptors()) {
        const QColor accent = QColor::fromRgb(tool->accent[0], tool->accent[1], tool->accent[2]);
        // QColor::name() gives "#rrggbb" in lower case, so the "#" is cut off and the rest raised.
        // An accent of 0xD9, 0x77, 0x57 becomes "D97757".
        EXPECT_EQ(accent.name().mid(1).toUpper(), text(tool->brandHex)) << tool->raw;
    }
}

TEST(ToolDescriptorTest, EveryToolHasExactlyOneFactory)
{
    int generic = 0;
    for (const ToolDescriptor* tool : toolDescriptors()) {
        SCOPED_TRACE(tool->raw);
        // Comparing the two null checks for inequality is an exclusive or: it fails when both
        // factories are set and also when neither is.
        EXPECT_NE(tool->makeProvider == nullptr, tool->makeService == nullptr);
        if (tool->makeService) {
            ++generic;
        }
    }
    // With 26 tools in the list this leaves 7 that have a provider factory.
    EXPECT_EQ(generic, 19);
}

TEST(ToolDescriptorTest, GenericToolsOpenAWebConsole)
{
    for (const ToolDescriptor* tool : toolDescriptors()) {
        SCOPED_TRACE(tool->raw);
        // A rich tool must leave both console fields unset; the checks on the address apply to
        // generic tools only.
        if (!tool->makeService) {
            EXPECT_EQ(tool->consolePage, nullptr);
            EXPECT_FALSE(tool->hasMenuBarRightColumn);
            continue;
        }
        const QUrl page(text(tool->consolePage));
        EXPECT_TRUE(page.isValid());
        EXPECT_EQ(page.scheme(), QStringLiteral("https"));
        EXPECT_FALSE(page.host().isEmpty());
    }
}

TEST(ToolDescriptorTest, KeySourcesNameTheirAccountAndAVariable)
{
    QSet<QString> accounts;
    int keyed = 0;
    for (const ToolDescriptor* tool : toolDescriptors()) {
        SCOPED_TRACE(tool->raw);
        const ToolKeySources& keys = tool->keySources;
        // Without an account there must be no other key source either, so a null account is enough
        // to tell that a tool takes no key.
        if (!keys.account) {
            EXPECT_TRUE(keys.environmentNames.empty());
            EXPECT_TRUE(keys.homeFiles.empty());
            continue;
        }
        ++keyed;
        // A tool's own key is saved under its raw value.
        EXPECT_EQ(text(keys.account), text(tool->raw));
        EXPECT_FALSE(keys.environmentNames.empty());
        // Home files are optional, but each one given starts with a slash, unlike the paths in
        // foundWhen, which must not.
        for (const char* file : keys.homeFiles) {
            EXPECT_TRUE(text(file).startsWith(QLatin1Char('/'))) << file;
        }
        accounts.insert(text(keys.account));
    }
    EXPECT_EQ(keyed, 11);
    // Equal numbers mean that no two tools save their key under the same account.
    EXPECT_EQ(accounts.size(), keyed);
}

TEST(ToolDescriptorTest, SettingsAndOnboardingTextsAreSet)
{
    for (const ToolDescriptor* tool : toolDescriptors()) {
        SCOPED_TRACE(tool->raw);
        EXPECT_FALSE(text(tool->toolSetupHint).isEmpty());
        // The provider pane describes every generic tool; a rich tool has panes of its own.
        EXPECT_EQ(tool->description.empty(), tool->makeService == nullptr);
        for (const char* piece : tool->description) {
            EXPECT_FALSE(text(piece).trimmed().isEmpty());
        }
        // Null means there is no command to show; an empty string is not accepted as a second way
        // to say so.
        if (tool->signInCommand) {
            EXPECT_FALSE(text(tool->signInCommand).isEmpty());
        }
    }
}

TEST(ToolDescriptorTest, FoundTestsNamePlacesBelowTheirRoots)
{
    for (const ToolDescriptor* tool : toolDescriptors()) {
        SCOPED_TRACE(tool->raw);
        const ToolFoundTest& test = tool->foundWhen;
        // A tool that is not asked must show itself by a file.
        if (!test.asksTool) {
            EXPECT_FALSE(test.places.empty());
        }
        // Each place is a path relative to its root, so it may be neither empty nor absolute.
        for (const ToolPlace& place : test.places) {
            EXPECT_FALSE(text(place.path).isEmpty());
            EXPECT_FALSE(text(place.path).startsWith(QLatin1Char('/'))) << place.path;
        }
    }
}

} // namespace
} // namespace quillmere::core
