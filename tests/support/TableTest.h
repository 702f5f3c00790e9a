#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <typeinfo>

// Table tests: one test per row of a static table, named as GoogleTest's parameterised tests
// name theirs ("Prefix/Fixture.Test/row"). GoogleTest's own machinery instantiates a dozen
// templates per fixture, which made parameterised suites the costliest code of the test build;
// here a fixture costs one small class and rows are registered by untemplated code.
//
//     class ParseTest : public ::quillmere::testing::TableTest<ParseCase> {};
//     TABLE_TEST_P(ParseTest, ReadsTheText) { EXPECT_EQ(parse(GetParam().text), ...); }
//     INSTANTIATE_TABLE(Cases, ParseTest, kParseCases, nameOf);  // nameOf optional
//
// A fixture that derives from another fixture mixes in TableRow<Row> instead of TableTest<Row>.
// Rows must outlive the tests: a named table at namespace scope.
namespace quillmere::testing {

// The row of the test being created: GoogleTest creates each test right before running it.
const void* tableRowBeingCreated();

class TableRowBase {
public:
    // Set before the fixture's own constructor runs, so readable there too, as in GoogleTest.
    const void* const m_tableRow = tableRowBeingCreated();
};

template <class Row>
class TableRow : public TableRowBase {
public:
    using ParamType = Row;
    const Row& GetParam() const { return *static_cast<const Row*>(m_tableRow); }
};

template <class Row>
class TableTest : public ::testing::Test, public TableRow<Row> {
};

using TableFactory = ::testing::Test* (*)();
using TableNamer = std::string (*)(const void* row, std::size_t index);

// Both register every test the other side already knows of, so the order of the two macros
// in a file does not matter.
bool addTableTest(const std::type_info& fixture, const char* fixtureName, const char* testName,
                  TableFactory make, const char* file, int line);
bool addTableRows(const std::type_info& fixture, const char* prefix, const void* rows,
                  std::size_t count, std::size_t stride, TableNamer name);

template <class Row, class Namer>
std::string tableRowName(const void* row, std::size_t index, Namer namer)
{
    return namer(::testing::TestParamInfo<Row>(*static_cast<const Row*>(row), index));
}

template <class Row>
std::string tableRowName(const void*, std::size_t index)
{
    return std::to_string(index);
}

} // namespace quillmere::testing

#define TABLE_TEST_P(Fixture, TestName)                                                            \
    class Fixture##_##TestName##_TableTest final : public Fixture {                                \
    public:                                                                                        \
        void TestBody() override;                                                                  \
        static ::testing::Test* makeTableTest() { return new Fixture##_##TestName##_TableTest; }   \
    };                                                                                             \
    [[maybe_unused]] const bool Fixture##_##TestName##_tableAdded =                                \
        ::quillmere::testing::addTableTest(typeid(Fixture), #Fixture, #TestName,                   \
                                           &Fixture##_##TestName##_TableTest::makeTableTest,       \
                                           __FILE__, __LINE__);                                    \
    void Fixture##_##TestName##_TableTest::TestBody()

#define QUILLMERE_TABLE_ROW(rows)                                                                  \
    std::remove_cv_t<std::remove_reference_t<decltype(*std::data(rows))>>

// INSTANTIATE_TABLE(Prefix, Fixture, rows[, namer]): rows are named by the namer, called as
// GoogleTest calls one (with a TestParamInfo), or by their index.
#define INSTANTIATE_TABLE(Prefix, Fixture, rows, ...)                                              \
    static_assert(std::is_same_v<Fixture::ParamType, QUILLMERE_TABLE_ROW(rows)>,                   \
                  "the table's rows are not the fixture's row type");                              \
    [[maybe_unused]] const bool Prefix##_##Fixture##_tableRows =                                   \
        ::quillmere::testing::addTableRows(                                                        \
            typeid(Fixture), #Prefix, std::data(rows), std::size(rows), sizeof(*std::data(rows)),  \
            [](const void* row, std::size_t index) {                                               \
                return ::quillmere::testing::tableRowName<QUILLMERE_TABLE_ROW(rows)>(              \
                    row, index __VA_OPT__(, ) __VA_ARGS__);                                        \
            })
