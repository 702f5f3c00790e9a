#include "ui/popover/OpenCodeUsageView.h"

#include "base/Preferences.h"
#include "base/Saturating.h"
#include "core/UsagePace.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/SymbolHeader.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/ToolCardParts.h"
#include "widgets/contract/NumberTexts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quillmere::ui {

namespace {

using providers::opencode::OpenCodeGoAccountUsage;
using providers::opencode::OpenCodeGoWindow;
using providers::opencode::OpenCodePlan;
using providers::opencode::OpenCodeUsageSummary;
using providers::opencode::OpenCodeUsageViewModel;

const QColor kOpenCodeAccent = QColor::fromRgbF(1.0f, 138.0f / 255.0f, 76.0f / 255.0f);

QLabel* openCodeLabel(const QString& text, const QFont& font, const QColor& color,
                      const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QColor usedColor(double used)
{
    if (used < 50.0) {
        return QColor(0x34, 0xC7, 0x59);
    }
    if (used < 75.0) {
        return QColor(0xFF, 0xCC, 0x00);
    }
    return used < 90.0 ? QColor(0xFF, 0x95, 0x00) : QColor(0xFF, 0x3B, 0x30);
}

QString planTitle(OpenCodePlan plan, bool zen)
{
    switch (plan) {
    case OpenCodePlan::Go:
        return QStringLiteral("OpenCode Go");
    case OpenCodePlan::GoPlus:
        return QStringLiteral("OpenCode Go Plus");
    case OpenCodePlan::PayAsYouGo:
    case OpenCodePlan::Auto:
        break;
    }
    return zen ? QStringLiteral("OpenCode Zen") : QStringLiteral("Pay-as-you-go");
}

// A stat column: the value over its label.
QWidget* openCodeStat(const QString& value, const QString& label, const QString& name,
                      QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(openCodeLabel(value, kit::captionFont(QFont::DemiBold),
                                    column->palette().color(QPalette::WindowText), name, column));
    QFont small = column->font();
    small.setPixelSize(9);
    layout->addWidget(openCodeLabel(label, small, kit::tertiaryText(column->palette()),
                                    name + QStringLiteral("Label"), column));
    return column;
}

} // namespace

OpenCodeUsageView::OpenCodeUsageView(OpenCodeUsageViewModel& model, base::Preferences& preferences,
                                     std::function<base::Instant()> now,
                                     popover::CardStackPlace place,
                                     std::optional<QColor> accountAccent, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_now(std::move(now))
    , m_place(std::move(place))
    , m_accent(accountAccent.value_or(kOpenCodeAccent))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto signal :
         {&OpenCodeUsageViewModel::summaryChanged, &OpenCodeUsageViewModel::lastUpdatedChanged,
          &OpenCodeUsageViewModel::nextRefreshAtChanged, &OpenCodeUsageViewModel::planChanged,
          &OpenCodeUsageViewModel::showModelDetailsChanged,
          &OpenCodeUsageViewModel::extraGoAccountsChanged,
          &OpenCodeUsageViewModel::historiesChanged}) {
        connect(&m_model, signal, this, &OpenCodeUsageView::rebuild);
    }
    rebuild();
}

QString OpenCodeUsageView::percentText(double percent)
{
    if (percent == 0.0) {
        return QStringLiteral("0%");
    }
    if (percent < 1.0) {
        return QStringLiteral("<1%");
    }
    return QString::number(widgets::truncatedWhole(percent)) + QLatin1Char('%');
}

QString OpenCodeUsageView::moneyText(double dollars)
{
    if (!(dollars > 0.0)) {
        return QStringLiteral("$0.00");
    }
    return dollars < 0.01 ? QStringLiteral("<$0.01") : QString::asprintf("$%.2f", dollars);
}

QHBoxLayout* OpenCodeUsageView::windowRow(const OpenCodeGoWindow& window, OpenCodePlan plan,
                                          QWidget* parent) const
{
    QFont rowFont = font();
    rowFont.setPixelSize(10);
    const bool showRemaining =
        m_preferences.boolValue(QStringLiteral("QM.showRemainingPercentage")).value_or(false);
    const double used = window.usedPercent();
    const double shown = showRemaining ? std::max(100.0 - used, 0.0) : used;
    auto* row = new QHBoxLayout();
    row->addWidget(openCodeLabel(OpenCodeGoWindow::name(window.kind), rowFont,
                                 palette().color(QPalette::WindowText),
                                 QStringLiteral("openCodeWindowName"), parent));
    row->addStretch(1);
    if (plan != OpenCodePlan::GoPlus) {
        row->addWidget(openCodeLabel(
            moneyText(window.spend) + QStringLiteral(" / ") +
                QString::asprintf("$%.2f", OpenCodeGoWindow::dollarLimit(window.kind)),
            rowFont, kit::secondaryText(palette()), QStringLiteral("openCodeWindowDollars"),
            parent));
    }
    row->addWidget(
        openCodeLabel(percentText(shown) + (showRemaining ? QStringLiteral(" left") : QString()),
                      rowFont, usedColor(used), QStringLiteral("openCodeWindowPercent"), parent));
    return row;
}

QWidget* OpenCodeUsageView::otherAccountsCard(QWidget* parent)
{
    const OpenCodePlan plan = m_model.effectivePlan();
    QHBoxLayout* header = nullptr;
    kit::CardPanel* card = kit::symbolHeadedPanel(
        QStringLiteral("person.2"), m_accent, QStringLiteral("Other Go accounts"),
        QStringLiteral("openCodeOtherAccounts"), header, parent);
    header->addStretch(1);
    QFont labelFont = font();
    labelFont.setPixelSize(10);
    labelFont.setWeight(QFont::DemiBold);
    QFont small = font();
    small.setPixelSize(9);
    QFont message = font();
    message.setPixelSize(10);
    const QList<OpenCodeGoAccountUsage>& accounts = m_model.extraGoAccounts();
    for (const OpenCodeGoAccountUsage& account : accounts) {
        auto* line = new QHBoxLayout();
        QLabel* label =
            openCodeLabel(account.label, labelFont, palette().color(QPalette::WindowText),
                          QStringLiteral("openCodeAccountLabel"), card);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(label, 1);
        const std::optional<OpenCodeGoWindow> most = account.mostUsedWindow();
        if (const std::optional<QString> resets =
                most ? most->resetsInText(m_now()) : std::nullopt) {
            line->addWidget(openCodeLabel(*resets, small, kit::tertiaryText(palette()),
                                          QStringLiteral("openCodeAccountReset"), card));
        }
        card->contentLayout()->addLayout(line);
        switch (account.state) {
        case OpenCodeGoAccountUsage::State::Ok:
            for (const OpenCodeGoWindow& window : account.windows) {
                card->contentLayout()->addLayout(windowRow(window, plan, card));
            }
            break;
        case OpenCodeGoAccountUsage::State::Rejected:
        case OpenCodeGoAccountUsage::State::Unavailable: {
            const bool rejected = account.state == OpenCodeGoAccountUsage::State::Rejected;
            QLabel* note = openCodeLabel(
                rejected ? QStringLiteral("Key not accepted. Replace it in Settings → OpenCode.")
                         : QStringLiteral("Waiting for OpenCode to report usage."),
                message, rejected ? QColor(0xFF, 0x95, 0x00) : kit::secondaryText(palette()),
                QStringLiteral("openCodeAccountMessage"), card);
            note->setWordWrap(true);
            card->contentLayout()->addWidget(note);
            break;
        }
        }
        if (account.id != accounts.back().id) {
            auto* divider = new QFrame(card);
            divider->setObjectName(QStringLiteral("openCodeAccountDivider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            QPalette faint = divider->palette();
            QColor rule = kit::tertiaryText(palette());
            rule.setAlphaF(0.4f);
            faint.setColor(QPalette::WindowText, rule);
            divider->setPalette(faint);
            card->contentLayout()->addWidget(divider);
        }
    }
    return card;
}

QStringList OpenCodeUsageView::cardIDs(const OpenCodeUsageViewModel& model, base::Instant now)
{
    QStringList ids;
    const OpenCodeUsageSummary& summary = model.summary();
    if (model.goConditionHolds() && model.primaryGoWindow()) {
        ids.append(QStringLiteral("goUsage"));
        if (summary.goWindows.size() >= 2) {
            ids.append(QStringLiteral("goLimits"));
        }
        if (core::isRateChartDue(model.activeHistory(), now)) {
            ids.append(QStringLiteral("usageRate"));
        }
    }
    if (!model.extraGoAccounts().isEmpty()) {
        ids.append(QStringLiteral("otherGoAccounts"));
    }
    ids.append(QStringLiteral("today"));
    if (!summary.models.isEmpty()) {
        ids.append(QStringLiteral("models"));
    }
    return ids;
}

void OpenCodeUsageView::addCards(QWidget* parent)
{
    struct CardShape {
        const char* id;
        QString title;
        const char* icon;
        QWidget* (OpenCodeUsageView::*build)(QWidget*);
    };
    const QString goTitle = m_model.effectivePlan() == OpenCodePlan::GoPlus
                                ? QStringLiteral("OpenCode Go Plus")
                                : QStringLiteral("OpenCode Go");
    const CardShape shapes[] = {
        {"goUsage", goTitle, "gauge.with.dots.needle.50percent", &OpenCodeUsageView::goUsageCard},
        {"goLimits", QStringLiteral("Go Limits"), "calendar", &OpenCodeUsageView::goLimitsCard},
        {"usageRate", QStringLiteral("Pace"), "waveform.path.ecg",
         &OpenCodeUsageView::usageRateCard},
        {"otherGoAccounts", QStringLiteral("Other Go accounts"), "person.2",
         &OpenCodeUsageView::otherAccountsCard},
        {"today", QStringLiteral("Today"), "clock", &OpenCodeUsageView::todayCard},
        {"models", QStringLiteral("Models"), "sparkles", &OpenCodeUsageView::modelsCard},
    };
    QList<core::PopoverCard> cards;
    for (const QString& id : cardIDs(m_model, m_now())) {
        for (const CardShape& shape : shapes) {
            if (id == QLatin1StringView(shape.id)) {
                core::PopoverCard card;
                card.id = id;
                card.title = shape.title;
                card.icon = QLatin1StringView(shape.icon);
                card.content = popover::viewCardContent(this, shape.build);
                cards.append(card);
            }
        }
    }
    parent->layout()->addWidget(new popover::PopoverCardStack(core::ToolID::OpenCode, cards,
                                                              m_preferences, m_place, parent));
}

QWidget* OpenCodeUsageView::goUsageCard(QWidget* parent)
{
    const std::optional<OpenCodeGoWindow> primaryWindow = m_model.primaryGoWindow();
    if (!primaryWindow) {
        return nullptr;
    }
    kit::UsageCardContent content;
    content.title =
        (m_model.effectivePlan() == OpenCodePlan::GoPlus ? QStringLiteral("OpenCode Go Plus")
                                                         : QStringLiteral("OpenCode Go")) +
        QStringLiteral(" · ");
    if (const std::optional<QString> label = m_model.primaryGoAccountLabel()) {
        content.title += *label + QStringLiteral(" · ");
    }
    content.title += OpenCodeGoWindow::name(primaryWindow->kind);
    content.icon = QStringLiteral("gauge.with.dots.needle.50percent");
    content.usedPercent = primaryWindow->usedPercent();
    if (primaryWindow->resetAt && *primaryWindow->resetAt - m_now() > 0.0) {
        content.resetText = widgets::formatCompactDuration(*primaryWindow->resetAt - m_now());
    }
    const QString delta = m_model.rateDeltaText();
    if (!delta.isEmpty()) {
        content.rateDeltaText = delta;
        content.rateIndicatorColor =
            m_model.isOnTrack() ? QColor(0x34, 0xC7, 0x59) : QColor(0xFF, 0x95, 0x00);
    }
    content.accentColor = m_accent;
    if (const std::optional<core::UsagePace> pace = m_model.primaryGoPace()) {
        content.elapsedPercent = pace->elapsedPercent;
        if (m_preferences.boolValue(QStringLiteral("QM.showForecast")).value_or(true)) {
            content.pace = pace;
        }
    }
    auto* goCard = new kit::UsageCard(content, m_preferences, parent);
    return goCard;
}

QWidget* OpenCodeUsageView::goLimitsCard(QWidget* parent)
{
    const OpenCodePlan plan = m_model.effectivePlan();
    QHBoxLayout* header = nullptr;
    kit::CardPanel* limits =
        kit::symbolHeadedPanel(QStringLiteral("calendar"), m_accent, QStringLiteral("Go Limits"),
                               QStringLiteral("openCodeGoLimits"), header, parent);
    header->addStretch(1);
    QFont accessory = font();
    accessory.setPixelSize(9);
    accessory.setWeight(QFont::Medium);
    header->addWidget(openCodeLabel(plan == OpenCodePlan::GoPlus ? QStringLiteral("rolling")
                                                                 : QStringLiteral("$ rolling"),
                                    accessory, kit::secondaryText(palette()),
                                    QStringLiteral("openCodeGoLimitsAccessory"), limits));
    for (const OpenCodeGoWindow& window : m_model.summary().goWindows) {
        limits->contentLayout()->addLayout(windowRow(window, plan, limits));
    }
    return limits;
}

QWidget* OpenCodeUsageView::usageRateCard(QWidget* parent)
{
    const std::optional<OpenCodeGoWindow> primaryWindow = m_model.primaryGoWindow();
    if (!primaryWindow) {
        return nullptr;
    }
    std::optional<QString> label;
    if (primaryWindow->kind != OpenCodeGoWindow::Kind::FiveHour) {
        label = OpenCodeGoWindow::name(primaryWindow->kind);
    }
    auto* chart = new forecast::SessionRateChart(m_model.activeHistory(), m_accent, label, nullptr,
                                                 60, m_now(), parent);
    return chart;
}

QWidget* OpenCodeUsageView::todayCard(QWidget* parent)
{
    const OpenCodeUsageSummary& summary = m_model.summary();
    QHBoxLayout* header = nullptr;
    kit::CardPanel* today =
        kit::symbolHeadedPanel(QStringLiteral("clock"), m_accent, QStringLiteral("Today"),
                               QStringLiteral("openCodeToday"), header, parent);
    header->addStretch(1);
    header->addWidget(openCodeLabel(
        QString::number(summary.todayMessages) +
            (summary.todayMessages == 1 ? QStringLiteral(" msg") : QStringLiteral(" msgs")),
        kit::caption2Font(), kit::tertiaryText(palette()), QStringLiteral("openCodeTodayMessages"),
        today));
    auto* stats = new QGridLayout();
    stats->setHorizontalSpacing(12);
    const struct {
        QString value;
        const char* label;
        const char* name;
    } cells[] = {
        {widgets::formatTokenCount(summary.todayTokens), "Tokens", "openCodeTodayTokens"},
        {moneyText(summary.todayCost), "Cost", "openCodeTodayCost"},
        {QString::number(summary.todaySessions), "Sessions", "openCodeTodaySessions"},
        {widgets::formatTokenCount(summary.totalTokens), "All-time tokens", "openCodeTotalTokens"},
        {moneyText(summary.totalCost), "All-time cost", "openCodeTotalCost"},
        {QString::number(summary.totalSessions), "Sessions", "openCodeTotalSessions"},
    };
    for (int i = 0; i < 6; ++i) {
        stats->addWidget(openCodeStat(cells[i].value, QLatin1StringView(cells[i].label),
                                      QLatin1StringView(cells[i].name), today),
                         i / 3, i % 3);
    }
    today->contentLayout()->addLayout(stats);
    return today;
}

QWidget* OpenCodeUsageView::modelsCard(QWidget* parent)
{
    const OpenCodeUsageSummary& summary = m_model.summary();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = kit::secondaryText(palette());
    const QColor tertiary = kit::tertiaryText(palette());
    QHBoxLayout* header = nullptr;
    kit::CardPanel* models =
        kit::symbolHeadedPanel(QStringLiteral("sparkles"), m_accent, QStringLiteral("Models"),
                               QStringLiteral("openCodeModels"), header, parent);
    header->addStretch(1);
    QFont accessory = font();
    accessory.setPixelSize(9);
    accessory.setWeight(QFont::Medium);
    header->addWidget(openCodeLabel(QStringLiteral("by recent use"), accessory, secondary,
                                    QStringLiteral("openCodeModelsAccessory"), models));
    const qsizetype shown = m_model.showModelDetails() ? 8 : 4;
    QFont rowFont = font();
    rowFont.setPixelSize(10);
    for (const OpenCodeUsageSummary::ModelUsage& row : summary.models.mid(0, shown)) {
        auto* line = new QHBoxLayout();
        line->setSpacing(8);
        line->addWidget(
            openCodeLabel(row.modelID, rowFont, primary, QStringLiteral("openCodeModel"), models),
            1);
        line->addWidget(openCodeLabel(QString::number(row.messages) + QLatin1Char('x'),
                                      kit::caption2Font(), secondary,
                                      QStringLiteral("openCodeModelMessages"), models));
        using base::saturatingAdd;
        const qint64 tokens =
            saturatingAdd(saturatingAdd(saturatingAdd(row.inputTokens, row.outputTokens),
                                        saturatingAdd(row.reasoningTokens, row.cacheReadTokens)),
                          row.cacheWriteTokens);
        line->addWidget(openCodeLabel(widgets::formatTokenCount(tokens),
                                      kit::caption2Font(QFont::Medium), primary,
                                      QStringLiteral("openCodeModelTokens"), models));
        line->addWidget(openCodeLabel(moneyText(row.cost), kit::caption2Font(), tertiary,
                                      QStringLiteral("openCodeModelCost"), models));
        models->contentLayout()->addLayout(line);
    }
    if (m_model.showModelDetails()) {
        QFont small = font();
        small.setPixelSize(9);
        models->contentLayout()->addWidget(openCodeLabel(
            m_model.providersText(), small, tertiary, QStringLiteral("openCodeProviders"), models));
    }
    return models;
}

void OpenCodeUsageView::rebuild()
{
    delete m_content;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const OpenCodeUsageSummary& summary = m_model.summary();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = kit::secondaryText(palette());

    if (summary.totalMessages <= 0 && !summary.detectedGo) {
        const bool detected = m_model.isDetected();
        auto* state = new QWidget(m_content);
        auto* stateLayout = new QVBoxLayout(state);
        stateLayout->setContentsMargins(0, 20, 0, 20);
        stateLayout->setSpacing(10);
        auto* title = openCodeLabel(detected ? QStringLiteral("No OpenCode Sessions Yet")
                                             : QStringLiteral("OpenCode Not Found"),
                                    kit::captionFont(QFont::Medium), primary,
                                    QStringLiteral("openCodeStateTitle"), state);
        title->setAlignment(Qt::AlignCenter);
        auto* body = openCodeLabel(
            detected
                ? QStringLiteral("Run <code>opencode</code> in a project and send a message. If "
                                 "your data lives elsewhere, set <code>OPENCODE_DATA_DIR</code> "
                                 "and reopen Quillmere.")
                : QStringLiteral("Install OpenCode and run a session. Quillmere reads token, "
                                 "cost and OpenCode Go limits straight from its local store. "
                                 "No API key needed."),
            kit::caption2Font(), secondary, QStringLiteral("openCodeStateBody"), state);
        body->setAlignment(Qt::AlignCenter);
        body->setWordWrap(true);
        stateLayout->addWidget(title);
        stateLayout->addWidget(body);
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        buttons->addStretch(1);
        auto* open = new QPushButton(
            detected ? QStringLiteral("Open Data Folder") : QStringLiteral("Get OpenCode"), state);
        auto* again = new QPushButton(
            detected ? QStringLiteral("Refresh") : QStringLiteral("Recheck"), state);
        connect(open, &QPushButton::clicked, this, [this, detected] {
            if (detected) {
                m_model.openDataFolder();
            } else {
                m_model.openDashboard();
            }
        });
        connect(again, &QPushButton::clicked, this, [this] {
            m_model.refreshWithLoading(); // runs on by itself
        });
        buttons->addWidget(open);
        buttons->addWidget(again);
        buttons->addStretch(1);
        stateLayout->addLayout(buttons);
        column->addWidget(state);
    } else {
        const OpenCodePlan plan = m_model.effectivePlan();
        auto* header = new QHBoxLayout();
        header->setContentsMargins(4, 0, 4, 0);
        header->addWidget(openCodeLabel(planTitle(plan, summary.detectedZen),
                                        kit::captionFont(QFont::DemiBold), primary,
                                        QStringLiteral("openCodePlan"), m_content));
        header->addStretch(1);
        QStringList badges;
        if (summary.detectedZen) {
            badges.append(QStringLiteral("Zen"));
        }
        if (summary.detectedGo) {
            badges.append(plan == OpenCodePlan::GoPlus ? QStringLiteral("Go Plus")
                                                       : QStringLiteral("Go"));
        }
        header->addWidget(openCodeLabel(badges.join(QLatin1Char(' ')),
                                        kit::caption2Font(QFont::DemiBold), m_accent,
                                        QStringLiteral("openCodeBadges"), m_content));
        column->addLayout(header);

        addCards(m_content);
    }

    popover::RefreshStatus status;
    status.lastUpdated = m_model.lastUpdated();
    status.nextRefreshAt = m_model.nextRefreshAt();
    status.lastActivityAt = summary.lastActivityAt;
    column->addWidget(new popover::RefreshStatusFooter(status, m_now, m_content));
}

} // namespace quillmere::ui
