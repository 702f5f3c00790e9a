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
// with no menu indicator of the style's (and a warning symbol first while the sync folder is
// away). Main thread.
class TokenScopeMenu : public QToolButton {
    Q_OBJECT

public:
    using Scope = providers::claude::ClaudeTokenSync::Scope;
    using RemoteDevice = providers::claude::ClaudeTokenSync::RemoteDevice;

    TokenScopeMenu(QList<RemoteDevice> remotes, Scope scope, std::function<void(Scope)> select,
                   base::Instant now, QWidget* parent = nullptr);

    // Says the other computers' figures are from before the sync folder went away: a warning
    // symbol before the title, the sentence in the tooltip and atop the menu.
    void markFolderAway();
    bool isFolderAwayMarked() const { return m_folderAway; }
    static QString folderAwayNote();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int titleLeft() const;

    bool m_folderAway = false;
};

} // namespace quillmere::ui
