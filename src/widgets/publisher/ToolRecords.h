#pragma once

#include "base/Instant.h"
#include "core/ToolID.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::core {
class ToolProvider;
}
namespace quillmere::accounts {
struct AppAccount;
}
namespace quillmere::providers::cursor {
class CursorUsageViewModel;
enum class CursorDisplayMode;
} // namespace quillmere::providers::cursor
namespace quillmere::providers::secondary {
class SecondaryClaudeAccountVM;
class SecondaryCodexAccountVM;
} // namespace quillmere::providers::secondary

namespace quillmere::widgets::publisher {

struct PublishContext;

// The payload's tool records: one per supported tool in the tool order (Claude and Codex only
// with a primary account), then one per extra Claude, Codex and added Cursor account, in that
// order. Never fails. Main thread.
QList<WidgetToolSnapshot> toolSnapshots(const PublishContext& context);

// Whether the tool's main account has a record and a series: Claude and Codex only with a
// primary account, every other tool always.
bool hasMainAccount(core::ToolID tool, const PublishContext& context);

struct RecordNames {
    QString displayName;
    QString compactLabel;

    bool operator==(const RecordNames&) const = default;
};
// The name and short tag of a tool's main record: the tool's name, made personal by the primary
// account's display name or custom label, or told apart from the extra accounts (Claude, Codex
// and Cursor).
RecordNames mainRecordNames(core::ToolID tool, const PublishContext& context);

// The record of one extra Claude account, its slug the account's folder name.
WidgetToolSnapshot secondaryClaudeSnapshot(const providers::secondary::SecondaryClaudeAccountVM& vm,
                                           const PublishContext& context);

// The record of one extra Codex account, its slug the account's folder name.
WidgetToolSnapshot secondaryCodexSnapshot(const providers::secondary::SecondaryCodexAccountVM& vm,
                                          const PublishContext& context);
// The record of one added Cursor account; `mode` is the main Cursor account's menu-bar mode.
WidgetToolSnapshot cursorAccountSnapshot(const providers::cursor::CursorUsageViewModel& vm,
                                         const accounts::AppAccount& account,
                                         providers::cursor::CursorDisplayMode mode,
                                         const PublishContext& context);

// The reset instant of the headline window of a tool's main account, as its widget facts tell;
// none for tools without them.
std::optional<base::Instant> headlineResetAt(const core::ToolProvider& provider,
                                             const PublishContext& context);
// Six upper-case hexadecimal digits; neutral grey for anything not an exact tool identifier.
QString brandColorHex(const QString& toolID);
// The projected end of the headline period of a tool's main account ("→80%"), as its widget
// facts tell; none for tools without them.
std::optional<QString> forecastLabel(const core::ToolProvider& provider,
                                     const PublishContext& context);
// Whether a record's headline figure is a quota percentage: a percent menu-bar meter of a
// key-based tool, else what the tool's widget facts tell (true without them).
bool hasQuotaHeadline(core::ToolID tool, const PublishContext& context);

// "claude=1:2:6:1": the record key, connected, danger level, tenths of the percent (0 when not
// finite) and the quota headline (absent counts as 1).
QString signatureLine(const WidgetToolSnapshot& record);

} // namespace quillmere::widgets::publisher
