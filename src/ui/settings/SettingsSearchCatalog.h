#pragma once

#include "ui/settings/SettingsSearchIndex.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::ui::settings {

// Everything settings search can find: a page entry per pane and an entry per setting, with the
// words that lead to them. Which optional settings exist right now is the Context; the same
// context always gives the same list. Pure data, any thread.
namespace SettingsSearchCatalog {

struct Provider {
    QString id;   // the tool's raw value
    QString name; // its display name
    bool showsRows = false;

    bool operator==(const Provider&) const = default;
};

struct Context {
    bool pacing = false;
    std::optional<QString> activityTitle;
    bool orderAndVisibility = false;
    bool liquidGlass = false;
    bool secondaryClaude = false;
    bool debug = false;
    bool manualProxy = false;
    bool multiAccount = false;
    bool detailSwitches = false;
    bool openCodeGo = false;
    // This copy installs its own updates, so About offers to install them automatically.
    bool installsUpdates = true;
    QList<Provider> providers;

    bool operator==(const Context&) const = default;
};

QList<SettingsSearchItem> items(const Context& context);

// The choices a setting offers, by its title; empty for most settings.
QStringList optionLabels(const QString& title);

} // namespace SettingsSearchCatalog

} // namespace quillmere::ui::settings
