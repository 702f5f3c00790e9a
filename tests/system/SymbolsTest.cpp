#include "system/Symbols.h"

#include "support/TestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace quillmere::system {
namespace {

// Every name given to a symbol call in src/: the literal inside a call to a function or type
// whose name holds "symbol" (paintSymbol, SymbolButton, symbolLabel, ...).
QSet<QString> symbolNamesUsedInSources()
{
    const QString sources =
        QDir(quillmere::testing::fixturesDir()).absoluteFilePath(QStringLiteral("../../src"));
    const QRegularExpression call(QStringLiteral(
        R"re([Ss]ymbol\w*\s*\((?:[^()]|\([^()]*\))*?QStringLiteral\("([^"]*)"\))re"));
    QSet<QString> names;
    QDirIterator files(sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << qPrintable(file.fileName());
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& match : call.globalMatch(text)) {
            names.insert(match.captured(1));
        }
    }
    return names;
}

TEST(SymbolsTest, EveryNameUsedInTheSourcesIsInTheTable)
{
    const QSet<QString> used = symbolNamesUsedInSources();
    // The footer alone uses four: an empty set means the search found nothing, not success.
    EXPECT_GE(used.size(), 15);
    EXPECT_TRUE(used.contains(QStringLiteral("power")));
    for (const QString& name : used) {
        EXPECT_TRUE(symbolFile(name).has_value()) << "no symbol named " << qPrintable(name);
    }
}

TEST(SymbolsTest, EveryTableEntryIsADrawing)
{
    const QStringList names = symbolNames();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        const std::optional<QString> file = symbolFile(name);
        ASSERT_TRUE(file.has_value());
        EXPECT_TRUE(QSvgRenderer(*file).isValid()) << qPrintable(name);
    }
}

TEST(SymbolsTest, AnUnknownNameHasNoFile)
{
    EXPECT_EQ(symbolFile(QStringLiteral("no.such.symbol")), std::nullopt);
    EXPECT_EQ(symbolFile(QString()), std::nullopt);
}

// The drawing's shape takes the tint; the rest stays transparent.
TEST(SymbolsTest, DrawsTheShapeInTheTint)
{
    const QImage image =
        symbolPixmap(QStringLiteral("square.grid.2x2"), 16, QColor(200, 0, 0), 1.0).toImage();
    ASSERT_EQ(image.size(), QSize(16, 16));
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                continue;
            }
            ++inked;
            // Only the drawing's edges are partly covered; where it is whole, it is the tint.
            if (pixel.alpha() == 255) {
                EXPECT_EQ(pixel, QColor(200, 0, 0));
            }
        }
    }
    EXPECT_GT(inked, 40);
    // Inside a square of the grid nothing is drawn.
    EXPECT_EQ(image.pixelColor(4, 4).alpha(), 0);
}

TEST(SymbolsTest, AnUnknownNameDrawsNothing)
{
    const QImage image =
        symbolPixmap(QStringLiteral("no.such.symbol"), 16, Qt::black, 2.0).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixelColor(x, y).alpha(), 0);
        }
    }
}

// The look comes from the window; a style sheet on the button does not hold it back.
TEST(SymbolsTest, AButtonTakesItsWindowsLookAsItIsDrawn)
{
    QWidget window;
    auto* button = new SymbolButton(QStringLiteral("power"), 14, SymbolTint::Primary, &window);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    QPalette palette = window.palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    window.setPalette(palette);
    static_cast<void>(window.grab()); // draws the button
    const QImage image = button->icon().pixmap(QSize(28, 28)).toImage();
    bool blue = false;
    for (int y = 0; y < image.height() && !blue; ++y) {
        for (int x = 0; x < image.width() && !blue; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            blue = pixel.alpha() == 255 && pixel.blue() == 255 && pixel.red() == 0;
        }
    }
    EXPECT_TRUE(blue);
}

} // namespace
} // namespace quillmere::system
