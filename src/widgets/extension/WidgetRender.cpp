#include "widgets/extension/WidgetRender.h"

#include "base/Clock.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetViews.h"

#include <QImage>

#include <cstdio>
#include <memory>

namespace quillmere::widgets::extension {

namespace {

std::optional<WidgetKind> kindFromArgument(const QString& text)
{
    for (const WidgetDescription& widget : widgetBundle()) {
        if (text == toRaw(widget.kind) || text == widget.selfReportKind) {
            return widget.kind;
        }
    }
    return std::nullopt;
}

int refuse(const QString& sentence)
{
    std::fprintf(stderr, "%s\n", qPrintable(sentence));
    return 2;
}

} // namespace

int renderToFile(const QStringList& arguments)
{
    if (arguments.size() != 3) {
        return refuse(QStringLiteral("--render takes a widget kind, a family and an image path."));
    }
    const std::optional<WidgetKind> kind = kindFromArgument(arguments.at(0));
    if (!kind) {
        return refuse(QStringLiteral("“%1” is not a widget kind.").arg(arguments.at(0)));
    }
    const std::optional<WidgetFamily> family = widgetFamilyFromRaw(arguments.at(1));
    if (!family) {
        return refuse(QStringLiteral("“%1” is not a widget family.").arg(arguments.at(1)));
    }
    if (!describe(*kind).families.contains(*family)) {
        return refuse(QStringLiteral("%1 comes in no %2 size.")
                          .arg(describe(*kind).displayName, arguments.at(1)));
    }
    auto [payload, status] = WidgetPayload::read();
    const auto shared = std::make_shared<const WidgetPayload>(std::move(payload));
    const WidgetTimeline timeline =
        WidgetTimeline::make(*kind, {}, shared, status, base::Clock::system().now());
    const QImage image =
        renderWidget(timeline.entries.first(), *family, WidgetStyle::desktop(), 2.0);
    if (!image.save(arguments.at(2), "PNG")) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(QStringLiteral("Could not write %1.").arg(arguments.at(2))));
        return 1;
    }
    return 0;
}

} // namespace quillmere::widgets::extension
