#pragma once

#include <QString>

namespace quillmere::testing {

// The checked-in sample files (tests/fixtures) and the build folder, where the built programs
// and rendered test images live. Kept out of the compile flags of every test file so that the
// compiler cache serves another checkout of the same code.
QString fixturesDir();
QString binaryDir();
// `relative` below binaryDir().
QString binaryFile(const QString& relative);
// Where a test saves an image it drew, to be looked at: `name` below "<build folder>/renders",
// its folder made. Renders go nowhere else: not the folder the test runs from, not /tmp.
QString renderFile(const QString& name);

} // namespace quillmere::testing
