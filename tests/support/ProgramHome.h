#pragma once

#include "support/TempHome.h"

#include <QProcessEnvironment>

namespace quillmere::testing {

// A fresh home to run a built program in as a user would: a TempHome with a private runtime
// folder, "run". Not thread-safe, as TempHome.
class ProgramHome : public TempHome {
public:
    ProgramHome();

    // This process's environment with the runtime folder set, Qt's offscreen platform, and no
    // display or session bus to reach.
    QProcessEnvironment environment() const;
};

} // namespace quillmere::testing
