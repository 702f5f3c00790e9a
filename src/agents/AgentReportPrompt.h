#pragma once

#include <QString>
#include <QStringList>

namespace quillmere::agents {

// The ready-made prompt that walks a coding agent through diagnosing and repairing Quillmere with
// the user, with the diagnostics report attached. Pure functions; any thread.

// The nine template lines with "%PLATFORM%" replaced, the check lines after step 2, the repair
// lines after step 3, a blank line between lines, then `diagnostics` as it stands.
QString agentReportPrompt(const QString& platform, const QStringList& checkLines,
                          const QStringList& repairLines, const QString& diagnostics);
// What both callers pass: "Linux computer" and the checks and repairs of this platform.
QString agentReportPrompt(const QString& diagnostics);

QStringList agentReportCheckLines();
QStringList agentReportRepairLines();

} // namespace quillmere::agents
