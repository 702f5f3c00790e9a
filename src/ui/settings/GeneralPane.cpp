/*
 * Builds the General settings pane: a tour card, one long card of options and a line for
 * launch-at-login errors. make() creates the content widget and a builder that becomes its child,
 * so the builder lives as long as the controls whose handlers point back to it. For stored options
 * the data runs in a loop: a click writes the preference, and a watcher on that key sets the
 * control from what is stored. Launch at login, the hot key and the floating window take their
 * state from their own services instead. Blocks that matter in only one tray mode are listed while
 * the card is filled and are dimmed or restored together when the mode changes. A constant at the
 * end registers the pane.
 */
#include "ui/settings/GeneralPane.h"

#include "model/AppViewModel.h"
#include "model/AppearanceMode.h"
#include "model/SettingsKeys.h"
#include "services/GlobalHotkeyService.h"
#include "ui/menubar/NotchController.h"
#include "ui/menubar/NotchMode.h"
#include "ui/onboarding/HowItWorksPresenter.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/settings/GeneralPreviews.h"
#include "ui/settings/LaunchAtLoginManager.h"
#include "ui/settings/SettingsBinder.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings::GeneralPane {
namespace {

namespace Keys = SettingsKeys;

// isDimmed() compares an effect's opacity with this constant for exact equality, so code that dims
// a block has to use it too and not a literal of its own.
constexpr double kDimmedOpacity = 0.4;
// Stops and labels run in step by position: 0.85 is "Smaller", 1.0 "Default" and 1.75 "Huge". A
// stop added to one list needs its label at the same place in the other.
const QList<double> kPopoverStops{0.85, 0.93, 1.0, 1.14, 1.28, 1.5, 1.75};
const QStringList kPopoverStopLabels{QStringLiteral("Smaller"), QStringLiteral("Small"),
                                     QStringLiteral("Default"), QStringLiteral("Large"),
                                     QStringLiteral("Larger"),  QStringLiteral("Extra Large"),
                                     QStringLiteral("Huge")};
// Starts at the default: unlike the popover's list, this one offers no size below 1.
const QList<double> kMenuBarStops{1.0, 1.25, 1.5, 1.75, 2.0};
const QStringList kMenuBarStopLabels{QStringLiteral("Default"), QStringLiteral("Large"),
                                     QStringLiteral("Larger"), QStringLiteral("Extra Large"),
                                     QStringLiteral("Max")};

void setGeneralBlockDimmed(QWidget& block, bool dimmed)
{
    // Dimming both disables the block and fades it; isDimmed() asks for both.
    block.setEnabled(!dimmed);
    if (!dimmed) {
        // The widget owns its effect, so setting null deletes it, and setting a new one below
        // replaces an effect left from an earlier call.
        block.setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(&block);
    effect->setOpacity(kDimmedOpacity);
    block.setGraphicsEffect(effect);
}

// One block of the options card with its title, padded and anchored by the title.
QWidget* generalSection(const QString& title, int spacing, const QList<QWidget*>& parts)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(spacing);
    column->addWidget(new SettingsLabel(title, 13, QFont::Normal, 1.0, block));
    for (QWidget* part : parts) {
        // The parts arrive without a parent; from here the block owns them.
        part->setParent(block);
        column->addWidget(part);
    }
    // The title doubles as the anchor's name, so rewording a section title also changes the anchor
    // it is reached by.
    markSettingsAnchor(*block, title, -4);
    return block;
}

SettingsLabel* generalCaption(const QString& text)
{
    return new SettingsLabel(text, 11, QFont::Normal, 0.6);
}

// A row of equal option tiles.
QWidget* tileRow(const QList<QWidget*>& tiles)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* tile : tiles) {
        tile->setParent(row);
        // The same stretch for each tile shares the row's width evenly, whatever the length of the
        // captions.
        layout->addWidget(tile, 1);
    }
    return row;
}

// Builds the pane and keeps what its controls use; a child of the pane content.
class GeneralPaneBuilder : public QObject {
public:
    GeneralPaneBuilder(SettingsView& view, QWidget& content)
        : QObject(&content)
        , m_view(view)
        , m_preferences(view.preferences())
        , m_binder(new SettingsBinder(view.preferences(), &content))
        , m_content(content)
    {
    }

    void build()
    {
        QVBoxLayout* column = settingsPaneColumn(m_content);
        column->addWidget(tourCard());
        auto* options = new SettingsCard(std::nullopt, &m_content);
        // Set before addOptions(), because add(), divider() and addInUseMarker() append to it.
        m_card = options->body();
        addOptions();
        column->addWidget(options);
        column->addWidget(launchError());
        column->addStretch(1);
        // Registered last, when addOptions() has filled m_dimmed, so that applyDimming() finds the
        // complete list of blocks.
        m_binder->watch(Keys::menuBarUltraCompact.name(), [this] { applyDimming(); });
    }

private:
    QWidget* tourCard()
    {
        auto* card = new SettingsCard(std::nullopt, &m_content);
        auto* button = new QPushButton(QStringLiteral("Show me"));
        button->setFont(settingsFont(11));
        // With the content as context object the connection ends together with the pane.
        QObject::connect(button, &QPushButton::clicked, &m_content,
                         [] { onboarding::HowItWorksPresenter::shared().replay(); });
        auto* row = new SettingsRow(QStringLiteral("How Quillmere works"), true, button, card);
        row->setToolTip(
            QStringLiteral("A short tour of the tray icon and its panel, on the real thing."));
        card->body()->addWidget(row);
        return card;
    }

    // Shown while the desktop has no global-shortcut portal to bind the hot key through.
    QWidget* hotkeyUnavailableNote()
    {
        services::GlobalHotkeyService& service = services::GlobalHotkeyService::shared();
        auto* note = new QLabel(services::GlobalHotkeyService::kUnavailableText);
        note->setObjectName(QStringLiteral("hotkeyUnavailableNote"));
        note->setFont(settingsFont(11));
        note->setWordWrap(true);
        // The rows' own padding, so the note lines up under the switch it explains.
        note->setContentsMargins(14, 0, 14, 12);
        const auto follow = [note, &service] {
            // Visible in the unavailable state alone; in other states the row takes no room.
            note->setVisible(service.state() == services::GlobalHotkeyService::State::unavailable);
        };
        follow();
        // The service is shared and outlives the pane. Naming the note as receiver drops the
        // connection when the note is destroyed, so `follow` does not run on a dead label.
        QObject::connect(&service, &services::GlobalHotkeyService::stateChanged, note, follow);
        // Asked for after the connection is made, so that a state change coming from this check
        // reaches the note.
        service.checkAvailability();
        return note;
    }

    QWidget* launchError()
    {
        auto* line = new SettingsLabel(QString(), 11, QFont::Normal, 1.0, &m_content);
        line->setColor(QColor(255, 59, 48));
        line->setContentsMargins(6, 0, 0, 0);
        line->setObjectName(QStringLiteral("launchAtLoginError"));
        LaunchAtLoginManager& manager = m_view.launchAtLogin();
        // Text and visibility both follow the optional error, so the line disappears as soon as
        // the manager holds none. The direct call below shows an error that was there before the
        // pane was opened.
        const auto refresh = [line, &manager] {
            line->setText(manager.lastError().value_or(QString()));
            line->setVisible(manager.lastError().has_value());
        };
        QObject::connect(&manager, &LaunchAtLoginManager::lastErrorChanged, line, refresh);
        refresh();
        return line;
    }

    // The optional has three meanings: empty leaves the block alone in both tray modes, true dims
    // it while ultra-compact is on, false dims it while ultra-compact is off.
    void add(QWidget* block, std::optional<bool> dimmedInUltraCompact = std::nullopt)
    {
        m_card->addWidget(block);
        if (dimmedInUltraCompact) {
            m_dimmed.append({block, *dimmedInUltraCompact});
        }
    }

    void divider() { m_card->addWidget(new SettingsDivider); }

    void addSwitch(const QString& title, QAbstractButton* toggle, bool dimmed,
                   const QString& help = QString())
    {
        auto* row = new SettingsRow(title, false, toggle);
        if (!help.isEmpty()) {
            row->setToolTip(help);
        }
        // A switch can be dimmed in ultra-compact mode or not at all; a block for the opposite
        // case has to go through add() directly.
        add(row, dimmed ? std::optional(true) : std::nullopt);
    }

    // The calls here set the order on the card from top to bottom. Dividers are added by hand
    // between groups: the run from the service switches to the reset display has none inside and
    // reads as one group.
    void addOptions()
    {
        add(appearanceSection());
        divider();
        add(sizeSection(QStringLiteral("Popover font size"), Keys::popoverFontSizeMultiplier,
                        kPopoverStops, kPopoverStopLabels));
        divider();
        add(sizeSection(QStringLiteral("Floating window font size"),
                        Keys::pinnedWindowFontSizeMultiplier, kPopoverStops, kPopoverStopLabels));
        divider();
        add(sizeSection(QStringLiteral("Tray size"), Keys::menuBarFontMultiplier, kMenuBarStops,
                        kMenuBarStopLabels));
        divider();
        addServiceSwitches();
        addSwitch(QStringLiteral("Show reset countdown when maxed"),
                  m_binder->boolSwitch(Keys::menuBarCountdownWhenMaxed), true);
        addSwitch(QStringLiteral("Shorter countdowns"),
                  m_binder->boolSwitch(Keys::menuBarShortCountdowns), true,
                  QStringLiteral("Show only the largest unit of a countdown in the tray: 4d "
                                 "instead of 4d 11h, 21h instead of 21h 38m. Under two hours the "
                                 "minutes stay."));
        addSwitch(QStringLiteral("Hide inactive providers in the tray"),
                  m_binder->boolSwitch(Keys::menuBarHideInactive), true);
        addSwitch(QStringLiteral("Click a provider to open it in the popover"),
                  m_binder->boolSwitch(Keys::menuBarSectionClicks), true);
        // This switch also hands the binder a callback that publishes the widget snapshot, since
        // the desktop widgets show figures that depend on the setting too.
        addSwitch(QStringLiteral("Show remaining % instead of used"),
                  m_binder->boolSwitch(
                      Keys::showRemainingPercentage,
                      [] { widgets::publisher::WidgetSnapshotPublisher::shared().publish(true); }),
                  false);
        add(resetDisplaySection());
        divider();
        add(showInSection());
        divider();
        // Added without a dimming flag: this is the control that changes the mode, so it has to
        // stay usable in both.
        add(twoTileSection(QStringLiteral("Tray mode"), Keys::menuBarUltraCompact,
                           {QStringLiteral("Standard"), QStringLiteral("Ultra-compact")},
                           &GeneralPreviews::menuBarMode));
        divider();
        // The reverse of the tray blocks around it: these choices apply to ultra-compact only, so
        // the block is dimmed while that mode is off.
        add(ultraCompactSection(), false);
        divider();
        add(twoTileSection(QStringLiteral("Tray density"), Keys::menuBarCompact,
                           {QStringLiteral("Standard"), QStringLiteral("Compact")},
                           &GeneralPreviews::menuBarDensity),
            true);
        divider();
        add(segmentedSection(
                QStringLiteral("Tray text alignment"), Keys::menuBarTextAlignment,
                {{QStringLiteral("left"), QStringLiteral("Left"), QStringLiteral("text.alignleft")},
                 {QStringLiteral("right"), QStringLiteral("Right"),
                  QStringLiteral("text.alignright")}}),
            true);
        divider();
        // Brings its own divider, which is hidden together with the section, so no divider() call
        // follows.
        addInUseMarker();
        addSwitch(QStringLiteral("Show W/F/S/O metric labels"),
                  m_binder->boolSwitch(Keys::showMenuBarMetricLabels), true);
        add(twoTileSection(QStringLiteral("Tray style"), Keys::menuBarMonochrome,
                           {QStringLiteral("Color"), QStringLiteral("Monochrome")},
                           &GeneralPreviews::menuBarStyle),
            true);
        divider();
        add(twoTileSection(QStringLiteral("Tray label"), Keys::menuBarProviderIcons,
                           {QStringLiteral("Letters"), QStringLiteral("Icon")},
                           &GeneralPreviews::menuBarLabel),
            true);
        divider();
        // Concerns the popover and not the tray, so it is not dimmed.
        add(twoTileSection(QStringLiteral("Popover switcher"), Keys::popoverProviderIcons,
                           {QStringLiteral("Labels"), QStringLiteral("Icons")},
                           &GeneralPreviews::popoverSwitcher));
    }

    void addServiceSwitches()
    {
        LaunchAtLoginManager& launch = m_view.launchAtLogin();
        auto* login = new SettingsSwitch;
        login->setChecked(launch.isEnabled());
        // clicked is sent for the user's clicks and not for setChecked(). The two handlers below
        // can therefore set the switch from the manager without calling setEnabled() again.
        QObject::connect(login, &QAbstractButton::clicked, &launch,
                         [&launch](bool checked) { launch.setEnabled(checked); });
        QObject::connect(&launch, &LaunchAtLoginManager::isEnabledChanged, login,
                         [login, &launch] { login->setChecked(launch.isEnabled()); });
        // A refused change leaves the state as it was: show it again.
        QObject::connect(&launch, &LaunchAtLoginManager::lastErrorChanged, login,
                         [login, &launch] { login->setChecked(launch.isEnabled()); });
        addSwitch(QStringLiteral("Launch at login"), login, false);

        app::AppViewModel& model = m_view.appViewModel();
        // The floating window's handler runs on later clicks, so it holds the model weakly and
        // checks it before use.
        const QPointer<app::AppViewModel> weakModel(&model);
        // The model follows the stored setting itself.
        addSwitch(QStringLiteral("Show when an agent is working"),
                  m_binder->boolSwitch(Keys::showAgentActivity), false);
        addSwitch(QStringLiteral("Open Settings when relaunched"),
                  m_binder->boolSwitch(Keys::openSettingsOnRelaunch), false);
        addSwitch(QStringLiteral("Show Connected badges in Settings"),
                  m_binder->boolSwitch(Keys::showConnectedStatusInSettings), false,
                  QStringLiteral("Hide healthy connection badges for a cleaner provider list. "
                                 "Connection problems remain visible."));

        auto* hotkey = new SettingsSwitch;
        hotkey->setChecked(services::GlobalHotkeyService::shared().isEnabled());
        QObject::connect(hotkey, &QAbstractButton::clicked, hotkey, [hotkey](bool checked) {
            services::GlobalHotkeyService& service = services::GlobalHotkeyService::shared();
            service.setEnabled(checked);
            // Read back from the service, not assumed: if it is still off after a click to turn it
            // on, the switch goes back to off.
            hotkey->setChecked(service.isEnabled());
        });
        addSwitch(QStringLiteral("Global hotkey (Super+Shift+U)"), hotkey, false);
        add(hotkeyUnavailableNote());

        auto* floating = new SettingsSwitch;
        // The key only tells when to look. The switch shows whether the controller has a window
        // right now, not the value stored under the key.
        m_binder->watch(QStringLiteral("QM.pinnedWindow.open"), [floating = QPointer(floating)] {
            if (floating) {
                floating->setChecked(popover::PinnedWindowController::shared().window() != nullptr);
            }
        });
        QObject::connect(floating, &QAbstractButton::clicked, floating, [weakModel](bool checked) {
            popover::PinnedWindowController& pinned = popover::PinnedWindowController::shared();
            if (!checked) {
                // Closing needs no model, so turning the switch off works even when the model is
                // gone; turning it on then opens nothing.
                pinned.close();
            } else if (weakModel) {
                pinned.show(*weakModel);
            }
        });
        addSwitch(QStringLiteral("Floating usage window"), floating, false);
    }

    QWidget* appearanceSection()
    {
        // The option values are the AppearanceMode numbers written as text, because the picker
        // deals in strings. They must match the enum: the watcher below turns the stored mode into
        // such a string, and choosing Dark sends "2", which is stored as the number 2.
        auto* picker = new TileSegmentedPicker(
            {{QStringLiteral("0"), QStringLiteral("System"),
              QStringLiteral("circle.lefthalf.filled")},
             {QStringLiteral("1"), QStringLiteral("Light"), QStringLiteral("sun.max.fill")},
             {QStringLiteral("2"), QStringLiteral("Dark"), QStringLiteral("moon.fill")}});
        m_binder->watch(Keys::appearanceMode.name(), [this, picker] {
            const app::AppearanceMode mode = app::storedAppearanceMode(m_preferences);
            picker->setSelection(QString::number(static_cast<int>(mode)));
        });
        picker->onChoose = [this](const QString& value) {
            Keys::appearanceMode.write(m_preferences, value.toInt());
        };
        return generalSection(QStringLiteral("Appearance"), 9, {picker});
    }

    QWidget* sizeSection(const QString& title, const DoubleSetting& setting,
                         const QList<double>& stops, const QStringList& labels)
    {
        auto* control = new PopoverFontSizeControl(stops, labels);
        // `setting` arrives by reference but is captured by value, so the handlers keep their own
        // copy after this call has returned.
        m_binder->watch(setting.name(), [this, control, setting] {
            control->setMultiplier(setting.read(m_preferences));
        });
        control->onSelect = [this, setting](double stop) { setting.write(m_preferences, stop); };
        return generalSection(title, 10, {control});
    }

    QWidget* resetDisplaySection()
    {
        QList<QWidget*> tiles;
        const QList<std::pair<QString, QString>> modes{
            {QStringLiteral("timeLeft"), QStringLiteral("Time remaining")},
            {QStringLiteral("resetPoint"), QStringLiteral("Reset time")},
            {QStringLiteral("both"), QStringLiteral("Both")}};
        for (const auto& [raw, label] : modes) {
            // `raw` is the stored value and picks the preview; `label` is what the user reads.
            auto* tile = new OptionTile(label, GeneralPreviews::resetDisplay(raw), nullptr, 43);
            tile->setAccessibleName(QStringLiteral("Limit reset display: ") + label);
            tile->setCaptionPoints(11);
            tile->setPreviewAlignment(Qt::AlignCenter);
            tile->fitCaptionOnOneLine(0.8);
            // A structured binding cannot be captured by a lambda before C++20, and the list
            // behind it ends with this call, so the handlers capture this copy.
            const QString mode = raw;
            QObject::connect(tile, &QAbstractButton::clicked, tile,
                             [this, mode] { Keys::resetDisplayMode.write(m_preferences, mode); });
            // Exact text: a stored value that is none of the three selects no tile.
            m_binder->watch(Keys::resetDisplayMode.name(), [this, tile, mode] {
                tile->setSelected(Keys::resetDisplayMode.read(m_preferences) == mode);
            });
            tiles.append(tile);
        }
        return generalSection(QStringLiteral("Limit reset display"), 9, {tileRow(tiles)});
    }

    QWidget* showInSection()
    {
        // Without a camera housing the choice is the floating island, which any screen can
        // hold; the housing is looked for once, as no Linux screen reports one.
        const bool notched = menubar::NotchGeometry::detect().has_value();
        auto* bar =
            new OptionTile(QStringLiteral("Tray"), GeneralPreviews::showIn(false), nullptr, 40);
        auto* island = new OptionTile(notched ? QStringLiteral("Notch") : QStringLiteral("Island"),
                                      GeneralPreviews::showIn(true), nullptr, 40);
        auto* caption = generalCaption(
            notched ? QStringLiteral("Notch: hover to peek at every provider, click or tap to "
                                     "open. The tray icon comes back while the notched "
                                     "display is off.")
                    : QStringLiteral("Island: a small window that stays on top at the top of the "
                                     "screen shows the full label. Hover to peek at every "
                                     "provider, click to open. The tray icon stays."));
        m_binder->watch(Keys::notchMode.name(), [this, bar, island] {
            // Both tiles are set from a single read, so exactly one of them is selected.
            const bool on = Keys::notchMode.read(m_preferences);
            bar->setSelected(!on);
            island->setSelected(on);
        });
        for (const auto& [tile, tileValue] : {std::pair(bar, false), std::pair(island, true)}) {
            QObject::connect(tile, &QAbstractButton::clicked, tile, [this, value = tileValue] {
                // Written before apply(), which is given no value and so has to find the new
                // choice in what is stored.
                Keys::notchMode.write(m_preferences, value);
                menubar::NotchController::shared().apply();
            });
        }
        return generalSection(QStringLiteral("Show Quillmere in"), 9,
                              {tileRow({bar, island}), caption});
    }

    // Two tiles over a Bool setting: the left one stands for false.
    QWidget* twoTileSection(const QString& title, const BoolSetting& setting,
                            const std::pair<QString, QString>& labels, QWidget* (*preview)(bool))
    {
        // The same preview function draws both tiles. For "Tray mode" preview(false) belongs to
        // "Standard" and preview(true) to "Ultra-compact", so labels must be given in the order
        // false, true.
        auto* off = new OptionTile(labels.first, preview(false));
        auto* on = new OptionTile(labels.second, preview(true));
        for (const auto& [tile, tileValue] : {std::pair(off, false), std::pair(on, true)}) {
            // The click only writes the setting. Which tile looks selected is decided in the
            // watcher below, so the tiles show what is stored and not what was clicked.
            QObject::connect(
                tile, &QAbstractButton::clicked, tile,
                [this, setting, value = tileValue] { setting.write(m_preferences, value); });
        }
        m_binder->watch(setting.name(), [this, off, on, setting] {
            const bool stored = setting.read(m_preferences);
            off->setSelected(!stored);
            on->setSelected(stored);
        });
        return generalSection(title, 9, {tileRow({off, on})});
    }

    // A segmented picker over a text setting whose unknown values read as its default.
    QWidget* segmentedSection(const QString& title, const TextSetting& setting,
                              const QList<TileSegmentedPicker::Option>& options)
    {
        auto* picker = new TileSegmentedPicker(options);
        // The accepted values are taken from the options themselves, so a new option needs no
        // second list. For the text alignment they are "left" and "right"; a stored "center" is
        // not among them and falls back.
        QStringList raws;
        for (const TileSegmentedPicker::Option& option : options) {
            raws.append(option.value);
        }
        m_binder->watch(setting.name(), [this, picker, setting, raws] {
            picker->setSelection(setting.readOneOf(m_preferences, raws));
        });
        picker->onChoose = [this, setting](const QString& value) {
            setting.write(m_preferences, value);
        };
        return generalSection(title, 9, {picker});
    }

    QWidget* ultraCompactSection()
    {
        auto* scope = new TileSegmentedPicker(
            {{QStringLiteral("all"), QStringLiteral("All active"), QString()},
             {QStringLiteral("pertinent"), QStringLiteral("Most pertinent"), QString()}});
        scope->onChoose = [this](const QString& value) {
            Keys::ultraCompactScope.write(m_preferences, value);
        };
        const QList<std::pair<QString, QString>> firstRow{
            {QStringLiteral("providerIcon"), QStringLiteral("Provider icon")},
            {QStringLiteral("dot"), QStringLiteral("Plain dot")},
            {QStringLiteral("appMark"), QStringLiteral("Quillmere")},
            {QStringLiteral("rings"), QStringLiteral("Rings")}};
        const QList<std::pair<QString, QString>> secondRow{
            {QStringLiteral("comboLogo"), QStringLiteral("Combo")},
            {QStringLiteral("comboNumber"), QStringLiteral("Combo number")}};
        // Gathers the tiles of both rows, so that the selection runs over all six and choosing one
        // in the second row clears one in the first.
        QList<std::pair<OptionTile*, QString>> styleTiles;
        const auto styleRow = [this, &styleTiles](const QList<std::pair<QString, QString>>& row) {
            QList<QWidget*> tiles;
            for (const auto& [raw, label] : row) {
                auto* tile = new OptionTile(label, GeneralPreviews::ultraCompactStyle(raw));
                const QString style = raw;
                QObject::connect(tile, &QAbstractButton::clicked, tile, [this, style] {
                    Keys::ultraCompactStyle.write(m_preferences, style);
                });
                tiles.append(tile);
                styleTiles.append({tile, raw});
            }
            return tileRow(tiles);
        };
        QWidget* first = styleRow(firstRow);
        QWidget* second = styleRow(secondRow);
        auto* caption = generalCaption(QString());
        // Copies styleTiles, so it has to be created after both styleRow() calls; made earlier, it
        // would hold an empty or half-filled list and leave tiles unmarked.
        const auto refresh = [this, scope, styleTiles, caption] {
            const QString style = Keys::ultraCompactStyle.read(m_preferences);
            const bool rings = style == QLatin1String("rings");
            // Anything other than "all" is shown as "pertinent", so one of the two segments is
            // selected even for an unknown stored value.
            scope->setSelection(Keys::ultraCompactScope.read(m_preferences) == QLatin1String("all")
                                    ? QStringLiteral("all")
                                    : QStringLiteral("pertinent"));
            // Rings are drawn for every account, as the caption says, so the choice of scope is
            // switched off while they are selected.
            scope->setEnabled(!rings);
            // Setting an effect deletes the one before it, so a new one can be made on each
            // refresh, and null restores full opacity. This fade is separate from the one
            // applyDimming() puts on the whole section.
            scope->setGraphicsEffect(rings ? new QGraphicsOpacityEffect(scope) : nullptr);
            if (rings) {
                static_cast<QGraphicsOpacityEffect*>(scope->graphicsEffect())
                    ->setOpacity(kDimmedOpacity);
            }
            // The comparison is exact: a stored style that matches none of the tiles leaves them
            // all unselected and the caption hidden.
            for (const auto& [tile, raw] : styleTiles) {
                tile->setSelected(style == raw);
            }
            QString text;
            if (rings) {
                text = QStringLiteral("One ring per limit for every account, the percentage "
                                      "inside. The width never changes, even at 100%. Reset "
                                      "times stay in the popover.");
            } else if (style == QLatin1String("comboLogo")) {
                text = QStringLiteral(
                    "Ring: what is left of the 5-hour window. Dots: what is left of the week.");
            } else if (style == QLatin1String("comboNumber")) {
                text = QStringLiteral("Number and ring: what is left of the 5-hour window. Dots: "
                                      "what is left of the week.");
            }
            caption->setText(text);
            // The provider icon, the plain dot and the app mark have no text, and hiding the empty
            // caption avoids a blank line below the tiles.
            caption->setVisible(!text.isEmpty());
        };
        // One function serves both keys, because the scope picker depends on the style as well as
        // on its own value.
        m_binder->watch(Keys::ultraCompactStyle.name(), refresh);
        m_binder->watch(Keys::ultraCompactScope.name(), refresh);
        return generalSection(QStringLiteral("Ultra-compact indicator"), 9,
                              {scope, first, second, caption});
    }

    void addInUseMarker()
    {
        // The holder joins the section and the divider below it, so that hiding it removes both
        // and does not leave two dividers in a row.
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QWidget* section = segmentedSection(
            QStringLiteral("Mark the Claude account in use"), Keys::menuBarInUseMarker,
            {{QStringLiteral("highlight"), QStringLiteral("Highlight"),
              QStringLiteral("capsule.fill")},
             {QStringLiteral("outline"), QStringLiteral("Outline"), QStringLiteral("capsule")}});
        section->setToolTip(QStringLiteral(
            "How the tray shows the account Claude Code on this computer is signed in to: a "
            "soft background behind its numbers, or a thin border around them. Both use the "
            "panel's own text colour."));
        column->addWidget(section);
        column->addWidget(new SettingsDivider(holder));
        // Listed here and not through add(): the card takes the holder, but only the section
        // inside is dimmed and the divider keeps its look.
        m_dimmed.append({section, true});
        m_card->addWidget(holder);
        app::AppViewModel& model = m_view.appViewModel();
        const auto refresh = [holder, &model] {
            // Marking the account in use helps only when there are several, so the block shows
            // once the model has at least one secondary Claude account.
            holder->setVisible(!model.secondaryClaudeVMs().isEmpty());
        };
        QObject::connect(&model, &app::AppViewModel::secondaryAccountsChanged, holder, refresh);
        // The signal reports later changes only; this call sets the state for the accounts that
        // exist now.
        refresh();
    }

    void applyDimming()
    {
        const bool ultraCompact = Keys::menuBarUltraCompact.read(m_preferences);
        for (const auto& [block, dimmedWhenOn] : m_dimmed) {
            // A block that has been destroyed reads as null and is skipped.
            if (block) {
                // With ultra-compact on, blocks marked true such as "Tray density" are dimmed and
                // the indicator section, marked false, is restored. With it off the comparison
                // turns both round.
                setGeneralBlockDimmed(*block, dimmedWhenOn == ultraCompact);
            }
        }
    }

    SettingsView& m_view;
    base::Preferences& m_preferences;
    SettingsBinder* m_binder; // child of the content
    QWidget& m_content;
    // Null until build() has made the options card; add() and divider() use it without a check.
    QVBoxLayout* m_card = nullptr;
    // Blocks and whether they dim while ultra-compact is on (false: while it is off).
    QList<std::pair<QPointer<QWidget>, bool>> m_dimmed;
};

QWidget* makeGeneralPane(SettingsView& view, const SettingsPane& /*pane*/)
{
    // Gives make() the signature the registry takes; the pane argument is not needed, as this
    // builder makes only one pane.
    return make(view);
}

} // namespace

QWidget* make(SettingsView& view)
{
    // Returned without a parent, so the caller takes it over. The builder is not lost after
    // build(): the content owns it and deletes it along with itself.
    auto* content = new QWidget;
    (new GeneralPaneBuilder(view, *content))->build();
    return content;
}

bool isDimmed(const QWidget& block)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(block.graphicsEffect());
    // A block that is disabled for another reason and has no opacity effect does not count as
    // dimmed: the cast gives null, and the test stops before the opacity is read.
    return !block.isEnabled() && effect && effect->opacity() == kDimmedOpacity;
}

// The value matters less than its initialiser, which runs during static initialisation and adds
// the pane to the registry without a call from elsewhere.
const bool kGeneralPaneRegistered =
    SettingsPaneRegistry::add(SettingsPane::Kind::General, {&makeGeneralPane, true});

} // namespace quillmere::ui::settings::GeneralPane
