/*
 * Builds one row for each provider at its limit, in the order the model gives them, and paints the
 * card surface behind them. A row holds a red dot, the name, the status text and a button whose
 * mute state is read once, during construction. A click only tells the model to mute or unmute;
 * the texts here stay as they are until the widget is made again.
 */
#include "ui/popover/BlockedProviderRows.h"

#include "core/ToolProvider.h"
#include "model/AppViewModel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/GlassCardBackground.h"
#include "ui/kit/StatusDot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::popover {

QString blockedStatusText(const core::ToolProvider& provider)
{
    if (const std::optional<QString> countdown = provider.blockedCountdownText()) {
        return QStringLiteral("Blocked \u00B7 resets in ") + *countdown;
    }
    return QStringLiteral("Blocked");
}

BlockedProviderRows::BlockedProviderRows(app::AppViewModel& model, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("blockedRows"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    // The click handlers hold this guarded pointer and do nothing once the model is gone.
    const QPointer<app::AppViewModel> weakModel(&model);
    for (const core::ToolProvider* provider : model.providersAtLimit()) {
        // The handler captures the id by value, so it does not depend on the provider object
        // staying alive after construction.
        const core::ToolID tool = provider->toolID();
        auto* row = new QWidget(this);
        row->setObjectName(core::toRaw(tool));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* dot = new kit::StatusDot(QColor(255, 59, 48), 7, 7, row);
        dot->setObjectName(QStringLiteral("dot"));
        line->addWidget(dot);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        auto* name = new QLabel(core::displayName(tool), row);
        name->setObjectName(QStringLiteral("name"));
        name->setFont(kit::calloutFont(QFont::Medium));
        texts->addWidget(name);
        auto* status = new QLabel(blockedStatusText(*provider), row);
        status->setObjectName(QStringLiteral("status"));
        status->setFont(kit::caption2Font());
        // Starts from the label's own palette and changes just the text colour, so its other
        // colours are kept.
        QPalette secondary = status->palette();
        secondary.setColor(QPalette::WindowText, kit::secondaryText(secondary));
        status->setPalette(secondary);
        texts->addWidget(status);
        line->addLayout(texts, 1);
        // Decides the button's look and, through the capture below, what a click does: a row drawn
        // as "Ignored" unmutes, the other kind mutes.
        const bool muted = model.mutedToolIDs().contains(tool);
        auto* button = new QPushButton(
            muted ? QStringLiteral("Ignored") : QStringLiteral("Ignore until reset"), row);
        button->setObjectName(QStringLiteral("ignore"));
        button->setFlat(muted);
        button->setFont(kit::captionFont()); // a small control
        button->setToolTip(
            muted ? QStringLiteral(
                        "Hidden from the tray dot until it resets. Click to show it again.")
                  : QStringLiteral(
                        "Hide this blocked provider from the tray dot until its limit resets."));
        connect(button, &QPushButton::clicked, this, [weakModel, tool, muted] {
            if (!weakModel) {
                return;
            }
            if (muted) {
                weakModel->unmute(tool);
            } else {
                weakModel->mute(tool);
            }
        });
        line->addWidget(button);
        column->addWidget(row);
    }
}

// Fills the whole widget, margins included. Child widgets are drawn after their parent, so the
// rows appear on top.
void BlockedProviderRows::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    kit::GlassCardBackground{14.0}.paint(painter, QRectF(rect()), palette(), devicePixelRatioF());
}

} // namespace quillmere::ui::popover
