/*
 * Reads the appearance preferences into one plain value and converts its enum choices to and from
 * their stored texts. read() starts from the struct's defaults and puts stored values over them,
 * sending the enum texts through the FromRaw functions, which also settle unknown text. keys()
 * names the preferences whose change matters to the label. The font multiplier is kept as stored
 * and is bounded only when sizeFactor() is asked.
 */
#include "ui/menubar/MenuBarSettings.h"

#include "base/Preferences.h"

#include <algorithm>
#include <cmath>

namespace quillmere::ui::menubar {

namespace {

// These texts are the storage format: a renamed key no longer finds the value saved under the old
// one. A new setting needs its line in read() and its entry in keys() besides the constant here.
const QString kMonochrome = QStringLiteral("QM.menuBarMonochrome");
const QString kProviderIcons = QStringLiteral("QM.menuBarProviderIcons");
const QString kCountdownWhenMaxed = QStringLiteral("QM.menuBarCountdownWhenMaxed");
const QString kShowRemaining = QStringLiteral("QM.showRemainingPercentage");
const QString kCompact = QStringLiteral("QM.menuBarCompact");
const QString kHideInactive = QStringLiteral("QM.menuBarHideInactive");
const QString kUltraCompact = QStringLiteral("QM.menuBarUltraCompact");
const QString kUltraCompactStyle = QStringLiteral("QM.menuBarUltraCompactStyle");
const QString kUltraCompactScope = QStringLiteral("QM.menuBarUltraCompactScope");
const QString kFontSizeMultiplier = QStringLiteral("QM.menuBarFontSizeMultiplier");
const QString kTextAlignment = QStringLiteral("QM.menuBarTextAlignment");
const QString kShowMetricLabels = QStringLiteral("QM.menuBarShowMetricLabels");
const QString kShortCountdowns = QStringLiteral("QM.menuBarShortCountdowns");
const QString kInUseMarker = QStringLiteral("QM.menuBarInUseMarker");
const QString kAgentIndicator = QStringLiteral("QM.claude.showAgentActivity");
const QString kSectionClicks = QStringLiteral("QM.menuBarSectionClicks");

// Position carries the meaning: each text stands at the number of its enumerator in
// UltraCompactStyle, so "rings" at index 3 is Rings. A new style has to go to the same place in
// both.
const QStringList kStyleRaw = {
    QStringLiteral("providerIcon"), QStringLiteral("dot"),       QStringLiteral("appMark"),
    QStringLiteral("rings"),        QStringLiteral("comboLogo"), QStringLiteral("comboNumber"),
};

} // namespace

QString toRaw(MenuBarTextAlignment alignment)
{
    return alignment == MenuBarTextAlignment::Left ? QStringLiteral("left")
                                                   : QStringLiteral("right");
}

QString toRaw(MenuBarInUseMarker marker)
{
    return marker == MenuBarInUseMarker::Outline ? QStringLiteral("outline")
                                                 : QStringLiteral("highlight");
}

QString toRaw(MenuBarUltraCompactScope scope)
{
    return scope == MenuBarUltraCompactScope::All ? QStringLiteral("all")
                                                  : QStringLiteral("pertinent");
}

QString toRaw(UltraCompactStyle style)
{
    // at() needs an index inside the list, so an enumerator without a text here breaks its
    // precondition.
    return kStyleRaw.at(static_cast<int>(style));
}

MenuBarTextAlignment textAlignmentFromRaw(const QString& raw)
{
    // The comparison is exact, case included: "Left" reads as Right.
    return raw == QLatin1String("left") ? MenuBarTextAlignment::Left : MenuBarTextAlignment::Right;
}

MenuBarInUseMarker inUseMarkerFromRaw(const QString& raw)
{
    return raw == QLatin1String("outline") ? MenuBarInUseMarker::Outline
                                           : MenuBarInUseMarker::Highlight;
}

MenuBarUltraCompactScope ultraCompactScopeFromRaw(const QString& raw)
{
    return raw == QLatin1String("all") ? MenuBarUltraCompactScope::All
                                       : MenuBarUltraCompactScope::Pertinent;
}

UltraCompactStyle ultraCompactStyleFromRaw(const QString& raw)
{
    // indexOf gives -1 for a text not in the list, which must be caught before the cast;
    // "comboLogo" gives 4, the number of ComboLogo.
    const qsizetype index = kStyleRaw.indexOf(raw);
    return index < 0 ? UltraCompactStyle::ProviderIcon : static_cast<UltraCompactStyle>(index);
}

MenuBarSettings MenuBarSettings::read(const base::Preferences& p)
{
    // `s` already holds the defaults, so each value_or(s.…) below falls back to the header's value
    // without repeating it.
    MenuBarSettings s;
    s.monochrome = p.boolValue(kMonochrome).value_or(s.monochrome);
    s.providerIcons = p.boolValue(kProviderIcons).value_or(s.providerIcons);
    s.countdownWhenMaxed = p.boolValue(kCountdownWhenMaxed).value_or(s.countdownWhenMaxed);
    s.showRemainingPercentage = p.boolValue(kShowRemaining).value_or(s.showRemainingPercentage);
    s.compact = p.boolValue(kCompact).value_or(s.compact);
    s.hideInactive = p.boolValue(kHideInactive).value_or(s.hideInactive);
    s.ultraCompact = p.boolValue(kUltraCompact).value_or(s.ultraCompact);
    // An enum choice never stored takes the same way as an unknown text, so the fallback in the
    // FromRaw function has to equal the default in the struct. Otherwise a fresh MenuBarSettings
    // would differ from one read from empty preferences.
    s.ultraCompactStyle =
        ultraCompactStyleFromRaw(p.string(kUltraCompactStyle).value_or(QString()));
    s.ultraCompactScope =
        ultraCompactScopeFromRaw(p.string(kUltraCompactScope).value_or(QString()));
    s.fontSizeMultiplier = p.doubleValue(kFontSizeMultiplier).value_or(s.fontSizeMultiplier);
    s.textAlignment = textAlignmentFromRaw(p.string(kTextAlignment).value_or(QString()));
    s.showMetricLabels = p.boolValue(kShowMetricLabels).value_or(s.showMetricLabels);
    s.shortCountdowns = p.boolValue(kShortCountdowns).value_or(s.shortCountdowns);
    s.inUseMarker = inUseMarkerFromRaw(p.string(kInUseMarker).value_or(QString()));
    s.agentIndicator = p.boolValue(kAgentIndicator).value_or(s.agentIndicator);
    s.sectionClicks = p.boolValue(kSectionClicks).value_or(s.sectionClicks);
    return s;
}

const QStringList& MenuBarSettings::keys()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The last three entries have no field in MenuBarSettings.
    static const QStringList keys = {
        kMonochrome,
        kProviderIcons,
        kCountdownWhenMaxed,
        kShowRemaining,
        kCompact,
        kHideInactive,
        kUltraCompact,
        kUltraCompactStyle,
        kUltraCompactScope,
        kFontSizeMultiplier,
        kTextAlignment,
        kShowMetricLabels,
        kShortCountdowns,
        kInUseMarker,
        kAgentIndicator,
        kSectionClicks,
        QStringLiteral("QM.claude.menuBarDecimals"),
        QStringLiteral("QM.claude.reconnectHelperEnabled"),
        QStringLiteral("QM.accounts.tagColorsRevision"),
    };
    return keys;
}

double MenuBarSettings::sizeFactor() const
{
    // NaN must be caught first, as both comparisons in std::clamp are false for it and it would
    // come back unchanged. Otherwise 0.8 gives 1, 1.5 stays and 3 gives 2.
    if (std::isnan(fontSizeMultiplier)) {
        return 1.0;
    }
    return std::clamp(fontSizeMultiplier, 1.0, 2.0);
}

} // namespace quillmere::ui::menubar
