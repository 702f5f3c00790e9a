/*
 * Joins table tests and row tables that are announced in either order while statics are
 * initialised, and registers one GoogleTest test for each matching pair of test and row. Both add
 * functions store their entry first, then walk the other list and hand the matches to
 * registerRows, so a pair is registered once, by whichever side came second. The row reaches the
 * fixture through g_rowBeingCreated, which is set around the factory call.
 */
#include "support/TableTest.h"

#include <typeindex>
#include <vector>

namespace quillmere::testing {
namespace {

struct TableTestPattern {
    std::type_index fixture;
    std::string fixtureName;
    std::string testName;
    TableFactory make;
    const char* file;
    int line;
};

struct TableRows {
    std::type_index fixture;
    std::string prefix;
    const void* rows;
    std::size_t count;
    std::size_t stride;
    TableNamer name;
};

// Filled while the test program's statics are initialised, so built on first use.
const void* g_rowBeingCreated = nullptr;

std::vector<TableTestPattern>& patterns()
{
    static std::vector<TableTestPattern> all;
    return all;
}

std::vector<TableRows>& rowSets()
{
    static std::vector<TableRows> all;
    return all;
}

void registerRows(const TableTestPattern& pattern, const TableRows& set)
{
    // Prefix "Cases", fixture "ParseTest", test "ReadsTheText" and row 2 named by its index give
    // "Cases/ParseTest.ReadsTheText/2".
    const std::string suite = set.prefix + '/' + pattern.fixtureName;
    for (std::size_t index = 0; index < set.count; ++index) {
        // The row type is not known here, so a row is found by its byte offset: with a stride of
        // 24, row 2 starts at byte 48.
        const void* row = static_cast<const char*>(set.rows) + index * set.stride;
        const std::string name = pattern.testName + '/' + set.name(row, index);
        // Copied for the lambda, which runs long after this call, when the vector holding
        // `pattern` may have moved its elements.
        const TableFactory make = pattern.make;
        ::testing::RegisterTest(suite.c_str(), name.c_str(), nullptr, nullptr, pattern.file,
                                pattern.line, [make, row]() {
                                    g_rowBeingCreated = row;
                                    ::testing::Test* test = make();
                                    g_rowBeingCreated = nullptr;
                                    return test;
                                });
    }
}

} // namespace

const void* tableRowBeingCreated()
{
    return g_rowBeingCreated;
}

bool addTableTest(const std::type_info& fixture, const char* fixtureName, const char* testName,
                  TableFactory make, const char* file, int line)
{
    const TableTestPattern& pattern =
        patterns().emplace_back(TableTestPattern{fixture, fixtureName, testName, make, file, line});
    for (const TableRows& set : rowSets()) {
        if (set.fixture == pattern.fixture) {
            registerRows(pattern, set);
        }
    }
    return true;
}

bool addTableRows(const std::type_info& fixture, const char* prefix, const void* rows,
                  std::size_t count, std::size_t stride, TableNamer name)
{
    const TableRows& set =
        rowSets().emplace_back(TableRows{fixture, prefix, rows, count, stride, name});
    for (const TableTestPattern& pattern : patterns()) {
        if (pattern.fixture == set.fixture) {
            registerRows(pattern, set);
        }
    }
    return true;
}

} // namespace quillmere::testing
