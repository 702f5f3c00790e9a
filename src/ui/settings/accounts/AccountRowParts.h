#pragma once

#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace quillmere::system {
class SymbolButton;
}

namespace quillmere::ui::kit {
class ElidedLabel;
} // namespace quillmere::ui::kit

namespace quillmere::ui::settings {

// Pieces the account rows share. Main thread; each is owned by `parent`.
namespace AccountRowParts {

inline const QString kRenameTooltip = QStringLiteral("Rename label (3–4 chars, A–Z and 0–9)");

// A chrome-less button showing `symbol` at `side` points in the secondary colour, centred in a
// square of `frame` points.
system::SymbolButton* symbolButton(const QString& symbol, int side, int frame,
                                   const QString& tooltip, QWidget* parent);
// The eye button of an account: "eye" in the primary colour while it shows in the menu bar,
// "eye.slash" in the secondary colour while hidden, with the tooltip saying what a click does.
system::SymbolButton* eyeButton(bool hidden, QWidget* parent);
// The small "Primary" capsule beside an account's title.
QWidget* primaryBadge(QWidget* parent);
// A one-line detail text that keeps its middle out when too long; its tooltip and its context
// menu's Copy give the whole text.
kit::ElidedLabel* detailLine(const QString& text, double points, bool monospaced, QWidget* parent);

// The header of an account group: `text` in capitals, small, semibold and secondary.
QLabel* groupHeader(const QString& text, QWidget* parent);

} // namespace AccountRowParts

} // namespace quillmere::ui::settings
