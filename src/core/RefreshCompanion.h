#pragma once

#include <QCoroTask>

#include <functional>

namespace quillmere::core {

// Work that rides along a tool's refresh: the reader of another tool whose figures show in that
// tool's tab (Hermes Agent's month in the Claude and Codex tabs). The application sets it once at
// start; without one, running it does nothing. Main thread.
using RefreshCompanion = std::function<QCoro::Task<>()>;

void setRefreshCompanion(RefreshCompanion companion);
QCoro::Task<> runRefreshCompanion();

} // namespace quillmere::core
