#pragma once

#include <QColor>
#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QString>

// The pieces the files of ClaudeUsageView share (ClaudeUsageView.cpp, ClaudeUsageViewCards.cpp,
// ClaudeUsageViewConnection.cpp). Main thread.
namespace quillmere::ui::claudeview {

inline const QString kShowForecast = QStringLiteral("QM.showForecast");
inline const QString kPopoverDecimals = QStringLiteral("QM.claude.popoverDecimals");
inline const QString kReconnectHelper = QStringLiteral("QM.claude.reconnectHelperEnabled");
inline const QString kShowRemaining = QStringLiteral("QM.showRemainingPercentage");
inline const QString kTokenScope = QStringLiteral("QM.claudeTokens.scope");

inline const QColor kOrange(255, 149, 0);
inline const QColor kRed(255, 59, 48);
inline const QColor kBlue(0, 122, 255);

// `label` wrapping its lines.
QLabel* wrapped(QLabel* label);
// `label` showing inline markdown, its links opened in the browser, wrapping its lines.
QLabel* markdown(QLabel* label);
// A button in the caption font, found by `name`.
QPushButton* button(const QString& text, const QString& name, QWidget* parent);

// The account's asynchronous actions run on; the view keeps no handle to them.
inline void start(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace quillmere::ui::claudeview
