#pragma once

#include "base/Instant.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"

#include <QList>
#include <QToolButton>

#include <functional>

namespace quillmere::ui {

// The small pill in the Token Usage card's header that picks whose token usage counts: all
// computers, this one, or one other. Holds no state: the choice is stored by `select`'s owner.
// Drawn by hand: the title, cut at its tail to 96 points, and a bold chevron on a faint capsule,
// with no menu indicator of the style's. Main thread.
class TokenScopeMenu : public QToolButton {
    Q_OBJECT

public:
    using Scope = providers::claude::ClaudeTokenSync::Scope;
    using RemoteDevice = providers::claude::ClaudeTokenSync::RemoteDevice;

    TokenScopeMenu(QList<RemoteDevice> remotes, Scope scope, std::function<void(Scope)> select,
                   base::Instant now, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmere::ui
