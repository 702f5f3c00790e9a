#pragma once

// What the dashboard tests share: a card written on one line, Copilot's environment against
// a loopback API and OpenCode's without a network.
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "support/TempHome.h"
#include "widgets/contract/WidgetDashboard.h"

#include <QDir>
#include <QStringList>

namespace quillmere::widgets::publisher::testing {

// Title, icon, percent, reset text, delta, over rate, pace line and level, joined by "|";
// "-" for what is absent.
inline QString dashboardCardLine(const WidgetUsageCard& card)
{
    const QString none = QStringLiteral("-");
    return QStringList{card.title,
                       card.icon,
                       QString::number(card.usedPercent),
                       card.resetText,
                       card.rateDeltaText.value_or(none),
                       card.overRate ? QStringLiteral("true") : QStringLiteral("false"),
                       card.burnRateETA.value_or(none),
                       QString::number(card.dangerLevel)}
        .join(u'|');
}

// Copilot signed in as octocat through the GitHub command line's hosts file in `home`,
// reading from `host`.
inline providers::copilot::CopilotUsageViewModel::Environment
copilotLoopbackEnvironment(quillmere::testing::TempHome& home,
                           const quillmere::testing::ReplyHost& host, base::Clock& clock,
                           base::Preferences& preferences, base::ManualClock& processClock)
{
    QDir().mkpath(home.file(QStringLiteral("bin")));
    home.write(QStringLiteral(".config/gh/hosts.yml"),
               "github.com:\n    oauth_token: gho_1\n    user: octocat\n");
    providers::copilot::CopilotUsageViewModel::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    environment.offlineSince = [] { return std::optional<base::Instant>(); };
    environment.service.baseURL = host.base();
    environment.service.home = home.path();
    environment.service.ghCandidates = {home.file(QStringLiteral("bin/gh"))};
    environment.service.whichProgram = QStringLiteral("/bin/false"); // finds no gh
    environment.service.hostsFile = home.file(QStringLiteral(".config/gh/hosts.yml"));
    environment.service.processClock = &processClock;
    return environment;
}

// OpenCode with every host at a closed port.
inline providers::opencode::OpenCodeUsageViewModel::Environment
openCodeOfflineEnvironment(base::Clock& clock, base::Preferences& preferences)
{
    providers::opencode::OpenCodeUsageViewModel::Environment environment;
    environment.clock = &clock;
    environment.preferences = &preferences;
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    environment.hosts = providers::opencode::OpenCodeHosts{closed, closed, closed};
    return environment;
}

} // namespace quillmere::widgets::publisher::testing
