/*
 * Draws one widget to a PNG on request from the command line and lists the choices for it. The
 * arguments are checked in turn, with the first bad one ending the run, before any data is read.
 * Then the payload becomes a timeline, whose first entry is drawn and saved. The kinds and sizes
 * offered come from widgetBundle(), so help, refusals and parsing follow the same table.
 */
#include "widgets/extension/WidgetRender.h"

#include "base/Clock.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetViews.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace quillmere::widgets::extension {

namespace {

// Both the stored raw name and the short name match, compared exactly: "focus" is found, "Focus"
// is not.
std::optional<WidgetKind> kindFromArgument(const QString& text)
{
    for (const WidgetDescription& widget : widgetBundle()) {
        if (text == toRaw(widget.kind) || text == widget.selfReportKind) {
            return widget.kind;
        }
    }
    return std::nullopt;
}

// "focus, accounts, …": the names --render takes for the widget kinds.
QString kindNames()
{
    QStringList names;
    for (const WidgetDescription& widget : widgetBundle()) {
        names.append(widget.selfReportKind);
    }
    return names.join(QStringLiteral(", "));
}

QString familyNames(const QList<WidgetFamily>& families)
{
    QStringList names;
    for (const WidgetFamily family : families) {
        names.append(toRaw(family));
    }
    return names.join(QStringLiteral(", "));
}

// Returning the exit code lets a caller print and leave in one statement.
int refuse(const QString& sentence)
{
    std::fprintf(stderr, "%s\n", qPrintable(sentence));
    return 2;
}

// The families are spelled out here, as in widgetFamilyFromRaw(); a new one must be added in both
// for the refusals to name what is accepted.
QList<WidgetFamily> allFamilies()
{
    return {WidgetFamily::Small, WidgetFamily::Medium, WidgetFamily::Large,
            WidgetFamily::ExtraLarge};
}

} // namespace

QString renderChoicesText()
{
    // A first pass finds the longest short name so the second can line up the display names. With
    // "accounts-limit" at 14 characters the column is 16 wide, and "focus" gets 11 blanks after
    // it.
    qsizetype widest = 0;
    for (const WidgetDescription& widget : widgetBundle()) {
        widest = std::max(widest, widget.selfReportKind.size());
    }
    QString text = QStringLiteral("\nWidgets for --render (KIND, its name, its FAMILY sizes):\n");
    for (const WidgetDescription& widget : widgetBundle()) {
        text += QStringLiteral("  ") + widget.selfReportKind.leftJustified(widest + 2) +
                widget.displayName + QStringLiteral(": ") + familyNames(widget.families) + u'\n';
    }
    return text;
}

int renderToFile(const QStringList& arguments)
{
    if (arguments.size() != 3) {
        return refuse(QStringLiteral("--render takes a widget kind (%1), a family (%2) and an "
                                     "image path.")
                          .arg(kindNames(), familyNames(allFamilies())));
    }
    const std::optional<WidgetKind> kind = kindFromArgument(arguments.at(0));
    if (!kind) {
        return refuse(QStringLiteral("“%1” is not a widget kind; the kinds are %2.")
                          .arg(arguments.at(0), kindNames()));
    }
    const std::optional<WidgetFamily> family = widgetFamilyFromRaw(arguments.at(1));
    if (!family) {
        return refuse(QStringLiteral("“%1” is not a widget family; the families are %2.")
                          .arg(arguments.at(1), familyNames(allFamilies())));
    }
    // Both names are valid by now, but the pair may not be: "focus medium" is refused because Tool
    // Focus comes only in small.
    if (!describe(*kind).families.contains(*family)) {
        return refuse(QStringLiteral("%1 comes in no %2 size; it comes in %3.")
                          .arg(describe(*kind).displayName, arguments.at(1),
                               familyNames(describe(*kind).families)));
    }
    // A failed read does not end the run. The status travels with the payload into the entry,
    // where it selects the message the widget shows.
    QString readError;
    auto [payload, status] = WidgetPayload::read(&readError);
    const auto shared = std::make_shared<const WidgetPayload>(std::move(payload));
    // The empty configuration carries no choices of a placed widget, so the entry falls back on
    // the intents' reading of empty settings. make() puts the entry for the given time first,
    // which is why first() below has something to return.
    const WidgetTimeline timeline =
        WidgetTimeline::make(*kind, {}, shared, status, base::Clock::system().now());
    const QImage image =
        renderWidget(timeline.entries.first(), *family, WidgetStyle::desktop(), 2.0);
    // Naming the format keeps the path's suffix from choosing another one.
    if (!image.save(arguments.at(2), "PNG")) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Could not write %1.").arg(arguments.at(2))));
        return 1;
    }
    // Drawing the unreadable state is what was asked; whoever asked learns why it shows.
    if (status == WidgetStore::ReadStatus::Unreadable) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(readError + QStringLiteral(" The image shows the widget as it "
                                                           "shows an unreadable readings file.")));
    }
    return 0;
}

} // namespace quillmere::widgets::extension
