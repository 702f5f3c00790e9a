/*
 * Builds the flat list of pages and settings that the settings search runs over, for one given
 * context. items() hands one writer to a series of helper functions, and the writer remembers the
 * pane it is in, so the order of calls decides which pane a setting belongs to. Conditions on the
 * context leave out entries or swap them for others, while the tools' rows come from a static
 * table and are filtered title by title. Titles serve as lookup keys as well as text: they form
 * part of the ids, find the option labels and drive the filtering. SettingsSearchCache reuses its
 * index while the context compares equal, so anything new that changes this list has to be part of
 * the context.
 */
#include "ui/settings/SettingsSearchCatalog.h"

#include "ui/settings/system/AboutPane.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <initializer_list>

namespace quillmere::ui::settings::SettingsSearchCatalog {
namespace {

// Decodes each literal as UTF-8 and keeps the given order. Taking plain literals lets the callers
// below write their keywords without wrapping every word.
QStringList catalogWords(std::initializer_list<const char*> words)
{
    QStringList list;
    for (const char* word : words) {
        list.append(QString::fromUtf8(word));
    }
    return list;
}

// Appends a pane's page entry and then its settings, in the order they are added.
class CatalogWriter {
public:
    // Only a reference to the list is kept, so the list has to outlive the writer; items()
    // declares both in one scope, list first.
    explicit CatalogWriter(QList<SettingsSearchItem>& items)
        : m_items(items)
    {
    }

    // Starts a group: later settings go to `destination`, titled `page`.
    void group(const QString& destination, const QString& page)
    {
        // Nothing is appended here. Called directly rather than through page(), this gives
        // settings a destination without a page entry of their own, as the account group does.
        m_destination = destination;
        m_page = page;
    }

    // Makes the pane current and adds its own entry. The title fills both the entry's title and
    // its page name, and the setting title stays empty (nullopt), as a page points at no single
    // row.
    void page(const QString& destination, const QString& title, const QStringList& keywords)
    {
        // Sets the destination that the following setting() calls read; without it they would be
        // filed under the previous pane.
        group(destination, title);
        // The "page:" prefix keeps page ids apart from setting ids: the general pane gets
        // "page:general", while a row in it gets "general:Appearance".
        m_items.append({QStringLiteral("page:") + destination,
                        title,
                        title,
                        keywords,
                        std::nullopt,
                        destination,
                        true,
                        {}});
    }

    // Files a row under the current pane, so a page() or group() call has to come first. The id is
    // destination plus title, which means a title may appear only once per pane if ids are to stay
    // distinct; the same title in two panes is fine.
    void setting(const QString& title, const QStringList& keywords)
    {
        // The option labels are found by title alone, whatever the pane. A new row that reuses a
        // title such as "Type" or "Connection" would therefore pick up the labels listed for that
        // title.
        m_items.append({m_destination + QLatin1Char(':') + title, title, m_page, keywords, title,
                        m_destination, false, optionLabels(title)});
    }

private:
    QList<SettingsSearchItem>& m_items;
    QString m_destination;
    QString m_page;
};

// The page entry comes first because it sets the destination for the rows after it. Two rows
// depend on the context; the others are added unconditionally.
void addGeneral(CatalogWriter& add, const Context& context)
{
    add.page(QStringLiteral("general"), QStringLiteral("General"),
             catalogWords({"preferences", "options", "display", "tray", "look"}));
    add.setting(QStringLiteral("How Quillmere works"),
                catalogWords({"tour", "help", "tutorial", "intro", "guide", "onboarding"}));
    // Both "colour" and "color" are listed, so either spelling is among the keywords. The Tray
    // style row does the same.
    add.setting(QStringLiteral("Appearance"),
                catalogWords({"theme", "dark mode", "light mode", "system", "colour", "color"}));
    // Leaving the row out altogether, rather than marking it, means the index holds no entry for
    // it in contexts without the flag.
    if (context.liquidGlass) {
        add.setting(QStringLiteral("Liquid Glass cards"),
                    catalogWords({"glass", "translucent", "transparent", "tahoe", "cards"}));
    }
    add.setting(QStringLiteral("Popover font size"),
                catalogWords({"text size", "bigger", "smaller", "zoom", "scale", "large text"}));
    add.setting(QStringLiteral("Floating window font size"),
                catalogWords({"text size", "pinned window", "bigger", "smaller", "zoom", "scale"}));
    add.setting(QStringLiteral("Tray size"), catalogWords({"text size", "icon size", "bigger",
                                                           "smaller", "readout size", "scale"}));
    add.setting(QStringLiteral("Launch at login"),
                catalogWords({"startup", "start automatically", "boot", "login items",
                              "open at login", "autostart"}));
    add.setting(QStringLiteral("Show when an agent is working"),
                catalogWords({"activity", "indicator", "running", "busy", "agent"}));
    add.setting(QStringLiteral("Open Settings when relaunched"),
                catalogWords({"relaunch", "reopen", "hidden tray", "restart"}));
    add.setting(QStringLiteral("Show Connected badges in Settings"),
                catalogWords({"status", "connected", "badge"}));
    // The key combination is part of the title and so of the id as well; changing the shortcut
    // text here changes both.
    add.setting(QStringLiteral("Global hotkey (Super+Shift+U)"),
                catalogWords({"shortcut", "keyboard", "key combination", "hotkey"}));
    add.setting(QStringLiteral("Floating usage window"),
                catalogWords({"pinned window", "always on top", "float", "window", "pin"}));
    add.setting(QStringLiteral("Show reset countdown when maxed"),
                catalogWords({"timer", "limit reached", "capped", "maxed out"}));
    add.setting(QStringLiteral("Shorter countdowns"),
                catalogWords({"compact countdown", "short time", "timer"}));
    add.setting(QStringLiteral("Hide inactive providers in the tray"),
                catalogWords({"unused", "idle", "declutter", "taskbar"}));
    add.setting(QStringLiteral("Click a provider to open it in the popover"),
                catalogWords({"click", "jump", "focus provider"}));
    add.setting(QStringLiteral("Show remaining % instead of used"),
                catalogWords({"percentage left", "left", "remaining", "inverse", "percent"}));
    add.setting(QStringLiteral("Limit reset display"),
                catalogWords({"time left", "reset point", "reset time", "countdown", "date"}));
    // This title is also a key in optionLabels(), which supplies "Tray", "Notch" and "Island".
    // Renaming it in one place only would leave the entry with no option labels, without any
    // error.
    add.setting(QStringLiteral("Show Quillmere in"),
                catalogWords({"notch", "dynamic island", "island", "placement", "tray"}));
    add.setting(QStringLiteral("Tray mode"),
                catalogWords({"ultra compact", "standard", "single dot", "minimal"}));
    add.setting(QStringLiteral("Ultra-compact indicator"),
                catalogWords({"dot", "rings", "provider icon", "scope"}));
    add.setting(QStringLiteral("Tray density"),
                catalogWords({"compact", "dense", "triangles", "dots"}));
    add.setting(QStringLiteral("Tray text alignment"), catalogWords({"left", "right", "align"}));
    // Only the row depends on the flag. Its labels stay in the optionLabels() table either way,
    // where they have no effect until a row with this title is added.
    if (context.secondaryClaude) {
        add.setting(QStringLiteral("Mark the Claude account in use"),
                    catalogWords({"highlight", "outline", "active account", "multiple accounts"}));
    }
    add.setting(QStringLiteral("Show W/F/S/O metric labels"),
                catalogWords({"letters", "weekly", "metric", "prefix", "labels"}));
    add.setting(QStringLiteral("Tray style"),
                catalogWords({"colour", "color", "monochrome", "black and white", "colorful"}));
    add.setting(QStringLiteral("Tray label"),
                catalogWords({"letters", "icon", "provider code", "abbreviation"}));
    add.setting(QStringLiteral("Popover switcher"),
                catalogWords({"tabs", "labels", "icons", "provider tabs"}));
}

void addPacingAndNotifications(CatalogWriter& add, const Context& context)
{
    // Without pacing the page and its four rows all go together. The page has to stay inside the
    // condition with its rows, or they would land in the general pane, which was current before.
    if (context.pacing) {
        add.page(QStringLiteral("pacing"), QStringLiteral("Pacing"),
                 catalogWords({"pace", "budget", "target", "weekly"}));
        add.setting(QStringLiteral("Weekly Target"), catalogWords({"goal", "budget"}));
        add.setting(QStringLiteral("Show pace card in popover"), catalogWords({"pace", "card"}));
        add.setting(QStringLiteral("Pace only during work hours"),
                    catalogWords({"work hours", "office hours", "schedule"}));
        add.setting(QStringLiteral("Quiet hours"),
                    catalogWords({"do not disturb", "silence", "night"}));
    }
    // Runs in both cases and moves the writer on from pacing, or from general when pacing is off.
    add.page(QStringLiteral("notifications"), QStringLiteral("Notifications"),
             catalogWords({"alerts", "notify", "banner", "sound", "warnings"}));
    add.setting(QStringLiteral("Notify when a provider resets"),
                catalogWords({"reset", "available again", "back", "refill"}));
    add.setting(QStringLiteral("Levels"),
                catalogWords({"thresholds", "percent", "50%", "80%", "90%", "when to alert"}));
    add.setting(QStringLiteral("Alert at every 10% used"),
                catalogWords({"every 10", "frequent", "steps"}));
    add.setting(QStringLiteral("Tell me when I'm under-using my plan"),
                catalogWords({"underuse", "unused", "waste", "pacing"}));
    add.setting(QStringLiteral("Tell me when my weekly allowance shrinks"),
                catalogWords({"allowance", "limit change", "quota change"}));
    // The last row of the pane, present only in a debug context. It still belongs to
    // notifications, since no other page has been started.
    if (context.debug) {
        add.setting(QStringLiteral("Permission"),
                    catalogWords({"allow notifications", "blocked", "not working",
                                  "system settings", "denied"}));
    }
}

void addNetworkAndAgents(CatalogWriter& add, const Context& context)
{
    add.page(QStringLiteral("network"), QStringLiteral("Network"),
             catalogWords(
                 {"proxy", "internet", "connection", "vpn", "firewall", "blocked region", "403"}));
    // With a manual proxy each field gets its own entry, six rows in all. Otherwise a single
    // Connection row is added, and it also carries words such as "host", "port" and "password"
    // that would have belonged to the other rows. Both branches use the same title, so the id
    // "network:Connection" and the option labels are the same in either case.
    if (context.manualProxy) {
        add.setting(QStringLiteral("Connection"),
                    catalogWords({"proxy mode", "system proxy", "manual", "direct", "routing"}));
        add.setting(QStringLiteral("Type"),
                    catalogWords({"http", "https", "socks", "socks5", "proxy type"}));
        add.setting(QStringLiteral("Host"),
                    catalogWords({"proxy address", "server", "hostname", "ip"}));
        add.setting(QStringLiteral("Port"), catalogWords({"proxy port", "number"}));
        add.setting(QStringLiteral("Username (optional)"),
                    catalogWords({"proxy user", "login", "authentication"}));
        add.setting(QStringLiteral("Password"),
                    catalogWords({"proxy password", "authentication", "credentials"}));
    } else {
        add.setting(
            QStringLiteral("Connection"),
            catalogWords({"proxy mode", "system proxy", "manual", "direct", "routing", "host",
                          "port", "address", "username", "password", "socks", "http"}));
    }
    add.setting(QStringLiteral("Diagnostics"),
                catalogWords({"test connection", "check", "reachable", "troubleshoot"}));
    // A page with no settings below it, so its own keywords are all that describes it.
    add.page(QStringLiteral("agents"), QStringLiteral("Use with your agent"),
             catalogWords({"mcp", "mcp server", "agent", "ai agent", "integration"}));
}

void addAccountAndAbout(CatalogWriter& add, const Context& context)
{
    // Uses group() and not page(): the row below gets the destination "account" and the page name
    // "Account", but the list has no "page:account" entry.
    add.group(QStringLiteral("account"), QStringLiteral("Account"));
    // The desktop's sync folder stands in for the cloud account.
    add.setting(QStringLiteral("Sync folder"),
                catalogWords({"sync folder", "sync", "other computers", "backup", "share settings",
                              "accounts from my other computers"}));
    // The title is optional and is dereferenced only after this test. It comes from the context,
    // so the page can be named differently at run time while its id remains "page:community".
    if (context.activityTitle) {
        add.page(QStringLiteral("community"), *context.activityTitle,
                 catalogWords({"activity", "streak", "heatmap", "community", "ranking",
                               "leaderboard", "year in review"}));
    }
    // Starts the about pane unconditionally. Without this call the rows below would be filed under
    // community, or under account when there is no activity title.
    add.page(
        QStringLiteral("about"), QStringLiteral("About"),
        catalogWords({"version", "help", "support", "contact", "feedback", "updates", "credits"}));
    add.setting(QStringLiteral("Report a bug"),
                catalogWords({"bug", "problem", "issue", "broken", "contact", "support", "email"}));
    add.setting(QStringLiteral("Request a feature"),
                catalogWords({"idea", "suggestion", "wish", "feedback"}));
    add.setting(QStringLiteral("Copy diagnostics"),
                catalogWords({"logs", "debug info", "support id", "report"}));
    add.setting(QStringLiteral("Copy a report for your agent"),
                catalogWords({"agent report", "claude code", "ai report"}));
    add.setting(QStringLiteral("Leave a review"),
                catalogWords({"rate", "rating", "stars", "testimonial"}));
    // The site and the maker as the Links card shows them.
    add.setting(QStringLiteral("Links"),
                {QStringLiteral("website"), QUrl(QString::fromLatin1(AboutPane::kWebSite)).host(),
                 QString::fromLatin1(AboutPane::kMakerCredit), QStringLiteral("author")});
    add.setting(QStringLiteral("Software Update"),
                catalogWords({"update", "upgrade", "new version", "check for updates", "check now",
                              "version"}));
    add.setting(QStringLiteral("Check for updates automatically"),
                catalogWords({"auto update", "updates"}));
    // Only the automatic install row depends on this flag; the rows about checking for updates are
    // added either way.
    if (context.installsUpdates) {
        add.setting(QStringLiteral("Install updates automatically"),
                    catalogWords({"auto install", "silent update", "updates"}));
    }
    add.setting(QStringLiteral("Show what's new after updating"),
                catalogWords({"changelog", "release notes", "whats new"}));
    add.setting(QStringLiteral("Crash Reports"), catalogWords({"crash", "diagnostics", "privacy",
                                                               "send crash reports", "telemetry"}));
    add.setting(QStringLiteral("Send crash reports automatically"),
                catalogWords({"crash", "diagnostics", "privacy", "telemetry"}));
    add.setting(QStringLiteral("Trademarks"),
                catalogWords({"legal", "copyright", "brands", "logos"}));
}

void addProvidersPanes(CatalogWriter& add, const Context& context)
{
    // The page and its one row are added or skipped together. When they are skipped, the
    // multi-account page below is the first entry this function adds.
    if (context.orderAndVisibility) {
        add.page(QStringLiteral("order"), QStringLiteral("Order & Visibility"),
                 catalogWords({"order", "reorder", "sort", "arrange", "hide", "show", "visible",
                               "colours", "colors", "overview", "tray"}));
        add.setting(QStringLiteral("Overview tab"),
                    catalogWords({"home tab", "all providers", "summary"}));
    }
    // The page is outside the condition that follows, so it is listed even when multiAccount is
    // off; just its rows disappear.
    add.page(QStringLiteral("multiAccount"), QStringLiteral("Multi-Account"),
             catalogWords({"accounts", "second account", "work account", "personal account",
                           "profiles", "multiple"}));
    if (context.multiAccount) {
        add.setting(QStringLiteral("Accounts"),
                    catalogWords({"rename", "label", "folder", "tracked"}));
        add.setting(QStringLiteral("Combined view"),
                    catalogWords({"aggregate", "merged", "together", "all tab", "pooled", "pool",
                                  "other computers"}));
        add.setting(QStringLiteral("Add another account"),
                    catalogWords({"scan", "choose folder", "new account", ".claude", ".codex"}));
    }
    // Has to stand between the two multiAccount blocks, because it switches the destination.
    // Merging those blocks would file the pool's rows under "multiAccount".
    add.page(QStringLiteral("usagePool"), QStringLiteral("Usage Pool"),
             catalogWords({"pool", "combine", "shared", "team", "total"}));
    if (context.multiAccount) {
        add.setting(QStringLiteral("Subscriptions"),
                    catalogWords({"members", "include", "pool members"}));
        add.setting(QStringLiteral("Display"), catalogWords({"show pool", "overview", "tray"}));
    }
}

// The setting rows each tool's pane lists, in order.
QList<std::pair<QString, QStringList>> toolRows(const QString& tool)
{
    // The table is filled by the lambda on the first call and reused afterwards. Static local
    // initialisation runs once even if several threads arrive together, and the table is const
    // from then on.
    static const QHash<QString, QList<std::pair<QString, QStringList>>> rows = [] {
        // Pairs a title with its keywords in the shape the table stores, so the entries below stay
        // short.
        const auto row = [](const char* title, std::initializer_list<const char*> words) {
            return std::pair<QString, QStringList>(QString::fromUtf8(title), catalogWords(words));
        };
        // Rows used by more than one tool are built once and copied into each list. Gemini spells
        // out its own row with the same title because its keywords leave out "cost"; a change to
        // this shared row does not reach it.
        const auto tokens = row("Show token details", {"tokens", "models", "cost", "breakdown"});
        const auto usage = row("Usage notifications", {"alerts", "notify"});
        const auto agentAlerts = row("Notify when an agent finishes or needs you",
                                     {"agent alerts", "done", "permission", "question", "waiting"});
        const auto models = row("Show model details", {"models", "breakdown"});
        QHash<QString, QList<std::pair<QString, QStringList>>> table;
        table.insert(
            QStringLiteral("claude"),
            {row("Decimals in the popover",
                 {"decimal", "precise", "exact", "rounding", "one decimal", "19.9"}),
             row("Decimals in the tray",
                 {"decimal", "precise", "exact", "rounding", "one decimal", "readout"}),
             tokens, row("Show Claude limit reset card", {"reset card", "limit card"}), usage,
             agentAlerts,
             row("Claude Code sign-in reminder", {"signed out", "login reminder", "warning"})});
        table.insert(QStringLiteral("codex"),
                     {tokens, row("Show banked resets", {"banked", "saved resets", "card"}),
                      row("Banked reset expiry alerts", {"banked", "expire", "warning"}), usage,
                      agentAlerts});
        table.insert(
            QStringLiteral("cursor"),
            {row("Show conversation details", {"conversations", "requests", "breakdown"}),
             row("Other Cursor accounts", {"second account", "multiple accounts", "multi-account"}),
             usage});
        table.insert(QStringLiteral("copilot"), {models, usage});
        table.insert(QStringLiteral("gemini"),
                     {row("Show token details", {"tokens", "models", "breakdown"}), usage});
        table.insert(QStringLiteral("antigravity"), {models, usage});
        table.insert(QStringLiteral("opencode"),
                     {row("Show model breakdown", {"models", "tokens", "breakdown"}),
                      row("Go limit notifications", {"alerts", "notify", "go plan"}),
                      row("Other Go accounts", {"accounts", "workspace", "api key", "go plan"})});
        return table;
    }();
    // A tool without an entry yields an empty list, so its page is added with no rows and without
    // an error.
    return rows.value(tool);
}

// Tells which tool rows depend on the context's detailSwitches flag. The comparison is exact and
// case-sensitive, so a title changed in toolRows() has to change here too, or the row would stay
// listed when the flag is off.
bool isDetailSwitch(const QString& title)
{
    // OpenCode's "Show model breakdown" is not in this list, so it is kept whatever the flag says;
    // "Show model details" for Copilot and Antigravity is filtered.
    static const QStringList switches{
        QStringLiteral("Show token details"), QStringLiteral("Show Claude limit reset card"),
        QStringLiteral("Show banked resets"), QStringLiteral("Show conversation details"),
        QStringLiteral("Show model details")};
    return switches.contains(title);
}

// Adds one page per provider in the context's order, each followed by the rows that pass the
// filters. For example, with detailSwitches off, a "codex" provider that shows its rows gets its
// page and three settings: "Banked reset expiry alerts", "Usage notifications" and "Notify when an
// agent finishes or needs you". Its token details and banked resets rows are dropped.
void addTools(CatalogWriter& add, const Context& context)
{
    // The same words describe every provider page, so the list is built once before the loop.
    const QStringList providerKeywords =
        catalogWords({"turn on", "turn off", "enable", "disable", "connect", "sign in", "log in",
                      "api key", "token", "reconnect", "disconnect", "display", "provider"});
    for (const Provider& provider : context.providers) {
        // The provider's id becomes part of the destination. That keeps shared rows distinct:
        // "Usage notifications" becomes "provider:claude:Usage notifications" for one tool and
        // "provider:codex:Usage notifications" for another.
        add.page(QStringLiteral("provider:") + provider.id, provider.name, providerKeywords);
        // Checked after the page is added, so a provider that shows no rows can still be found by
        // its name.
        if (!provider.showsRows) {
            continue;
        }
        // toolRows() returns a list by value. The loop keeps that temporary alive until it ends,
        // so the references to title and keywords stay valid in the body.
        for (const auto& [title, keywords] : toolRows(provider.id)) {
            if (!context.detailSwitches && isDetailSwitch(title)) {
                continue;
            }
            // Drops this one row when openCodeGo is off; "Go limit notifications" is not affected.
            // The literal has to match the title in toolRows() exactly.
            if (title == QLatin1String("Other Go accounts") && !context.openCodeGo) {
                continue;
            }
            add.setting(title, keywords);
        }
    }
    // Comes after the loop, so the debug page closes the whole list. It has no setting rows.
    if (context.debug) {
        add.page(QStringLiteral("debug"), QStringLiteral("Debug"),
                 catalogWords({"developer", "mock", "testing"}));
    }
}

} // namespace

// Gives the choices a setting offers, so that an entry can carry them next to its keywords.
// CatalogWriter::setting() calls it for every row, including the many that have no choices to
// list.
QStringList optionLabels(const QString& title)
{
    // Built on the first call and then shared. The keys have to equal the titles passed to
    // setting() character for character, and the labels keep the order written here.
    static const QHash<QString, QStringList> options{
        {QStringLiteral("Appearance"), catalogWords({"System", "Light", "Dark"})},
        {QStringLiteral("Limit reset display"),
         catalogWords({"Time remaining", "Reset time", "Both"})},
        {QStringLiteral("Show Quillmere in"), catalogWords({"Tray", "Notch", "Island"})},
        {QStringLiteral("Tray mode"), catalogWords({"Standard", "Ultra-compact"})},
        {QStringLiteral("Ultra-compact indicator"),
         catalogWords(
             {"All active", "Most pertinent", "Provider icon", "Plain dot", "Quillmere", "Rings"})},
        {QStringLiteral("Tray density"), catalogWords({"Standard", "Compact"})},
        {QStringLiteral("Tray text alignment"), catalogWords({"Left", "Right"})},
        {QStringLiteral("Mark the Claude account in use"), catalogWords({"Highlight", "Outline"})},
        {QStringLiteral("Tray style"), catalogWords({"Color", "Monochrome"})},
        {QStringLiteral("Tray label"), catalogWords({"Letters", "Icon"})},
        {QStringLiteral("Popover switcher"), catalogWords({"Labels", "Icons"})},
        {QStringLiteral("Connection"), catalogWords({"System", "Manual", "Direct"})},
        {QStringLiteral("Type"), catalogWords({"HTTP", "SOCKS5"})},
    };
    // A title that is not in the table gives an empty list, which is the normal result for plain
    // switches and buttons.
    return options.value(title);
}

// Produces the complete list afresh on each call; SettingsSearchCache is what avoids repeating the
// work. The order of the helper calls is the order of the entries.
QList<SettingsSearchItem> items(const Context& context)
{
    QList<SettingsSearchItem> list;
    CatalogWriter add(list);
    // Each helper starts its own page or group before its first setting, so none relies on the
    // destination left by the one before. A new helper has to do the same, or its rows would join
    // the previous pane.
    addGeneral(add, context);
    addPacingAndNotifications(add, context);
    addNetworkAndAgents(add, context);
    addAccountAndAbout(add, context);
    addProvidersPanes(add, context);
    addTools(add, context);
    return list;
}

} // namespace quillmere::ui::settings::SettingsSearchCatalog
