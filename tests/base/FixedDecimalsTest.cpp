/*
 * Checks the text fixedDecimals() gives for a double and a number of decimals, by exact
 * comparison, so trailing zeros and the sign of a zero count too. The rows run under whatever
 * locale the process has; the last test repeats one value while LC_NUMERIC uses a comma. That
 * locale is built in a temporary folder by CommaLocale, which changes state of the whole process
 * and puts the number locale back when it goes out of scope.
 */
#include "base/FixedDecimals.h"

#include "support/TableTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace quillmere::base {
namespace {

struct FixedCase {
    const char* name;
    double value;
    int digits;
    const char* expected;
};

// Ties are decided on the exact binary value: 0.125 is exact and goes to even, 2.675 is stored
// as 2.67499999999999982236431605997495353221893310546875 and goes down.
const FixedCase kFixedCases[] = {
    {"TieToEvenDown", 12.5, 0, "12"},
    {"TieToEvenUp", 13.5, 0, "14"},
    {"TwoDecimals", 37.5, 2, "37.50"},
    {"ExactTieInHundredths", 0.125, 2, "0.12"},
    {"BinaryBelowTheTie", 2.675, 2, "2.67"},
    {"OneDecimal", 0.5, 1, "0.5"},
    {"ExactTieInTenths", 0.25, 1, "0.2"},
    {"NegativeTieToEven", -20.5, 0, "-20"},
    {"Negative", -3.456, 2, "-3.46"},
    {"Zero", 0.0, 2, "0.00"},
    // The sign stays, as the C formatter writes it: callers that show money clamp first.
    {"NegativeZero", -0.0, 2, "-0.00"},
    {"NegativeRoundingToZero", -0.001, 2, "-0.00"},
    {"WholeTieToEven", 10.5, 0, "10"},
    {"Large", 1e21, 2, "1000000000000000000000.00"},
};

class FixedDecimalsTest : public ::quillmere::testing::TableTest<FixedCase> {};

TABLE_TEST_P(FixedDecimalsTest, WritesAsTheCFormatterDoes)
{
    const FixedCase& c = GetParam();
    EXPECT_EQ(fixedDecimals(c.value, c.digits), QString::fromLatin1(c.expected));
}

// The row's name becomes part of the gtest name, so it has to be unique in the table and made of
// letters and digits.
INSTANTIATE_TABLE(Cases, FixedDecimalsTest, kFixedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A number locale whose decimal point is a comma, built for the test alone.
class CommaLocale {
public:
    CommaLocale()
    {
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        QFile source(m_folder.filePath(QStringLiteral("comma.src")));
        if (localedef.isEmpty() || !source.open(QIODevice::WriteOnly)) {
            return;
        }
        source.write("LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\n"
                     "END LC_NUMERIC\n");
        source.close();
        QProcess build;
        // The source defines LC_NUMERIC alone; -c makes localedef write its output despite the
        // warnings this brings. Success is then judged by whether the output folder exists.
        build.start(localedef, {QStringLiteral("-c"), QStringLiteral("-i"), source.fileName(),
                                m_folder.filePath(QStringLiteral("xx_COMMA"))});
        build.waitForFinished();
        if (!QDir(m_folder.filePath(QStringLiteral("xx_COMMA"))).exists()) {
            return;
        }
        // Copied into a string because a later setlocale call may overwrite the text it points to.
        // It stays empty when the constructor returned early, which tells the destructor that
        // there is no locale to restore.
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        ::setenv("LOCPATH", QFile::encodeName(m_folder.path()).constData(), 1);
        m_active = std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr;
    }
    ~CommaLocale()
    {
        if (!m_previous.empty()) {
            std::setlocale(LC_NUMERIC, m_previous.c_str());
        }
        ::unsetenv("LOCPATH");
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool isActive() const { return m_active; }

private:
    // Members are destroyed after the destructor's body, so the old locale is back before the
    // folder with the locale's files is removed.
    QTemporaryDir m_folder;
    std::string m_previous;
    bool m_active = false;
};

TEST(FixedDecimalsLocaleTest, KeepsThePointUnderACommaLocale)
{
    const CommaLocale comma;
    if (!comma.isActive()) {
        GTEST_SKIP() << "localedef could not build a comma locale here";
    }
    EXPECT_EQ(fixedDecimals(12.5, 2), QStringLiteral("12.50"));
}

} // namespace
} // namespace quillmere::base
