#include "ui/popover/PopoverFooter.h"

#include "app/AppViewModel.h"
#include "base/Clock.h"
#include "base/StorageNotice.h"
#include "core/ToolProvider.h"
#include "services/AppUpdater.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/onboarding/PopoverOpener.h"
#include "ui/popover/PinnedWindowController.h"
#include "ui/popover/PopoverLayouts.h"
#include "ui/settings/SettingsWindowController.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

constexpr double kFooterSpacing = 4.0;
constexpr double kUpToDateSeconds = 3.0;
const QColor kBlue(0, 122, 255);
const QColor kFooterGreen(52, 199, 89);

// A footer button: `symbol` (may be empty) before `text`, in `font`.
system::SymbolButton* symbolButton(const QString& symbol, int side, const QString& help,
                                   const QFont& font, QWidget* parent)
{
    auto* button = new system::SymbolButton(symbol, side, system::SymbolTint::Primary, parent);
    button->setToolTip(help);
    button->setFont(font);
    button->setFixedHeight(24);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 5px; }"));
    return button;
}

// The icon buttons on the right: the symbol drawn at the caption font's height.
system::SymbolButton* footerSymbolButton(const QString& symbol, const QString& help,
                                         QWidget* parent)
{
    const QFont font = kit::captionFont(QFont::DemiBold);
    return symbolButton(symbol, QFontMetrics(font).ascent(), help, font, parent);
}

} // namespace

FooterUpdateState footerUpdateState(const std::optional<QString>& pendingVersion, bool checking,
                                    std::optional<base::Instant> lastNoUpdateFoundAt,
                                    base::Instant now)
{
    if (pendingVersion) {
        return FooterUpdateState::Ready;
    }
    if (checking) {
        return FooterUpdateState::Checking;
    }
    if (lastNoUpdateFoundAt && now - *lastNoUpdateFoundAt < kUpToDateSeconds) {
        return FooterUpdateState::UpToDate;
    }
    return FooterUpdateState::Idle;
}

QString footerVersionText()
{
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("Unknown") : version);
}

PopoverFooter::PopoverFooter(app::AppViewModel& model, services::AppUpdater& updater,
                             base::Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_updater(updater)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("footer"));
    const QFont toolFont = kit::caption2Font(QFont::Medium);
    m_openTool = symbolButton(QStringLiteral("arrow.up.forward.app"),
                              QFontMetrics(toolFont).ascent(), QString(), toolFont, this);
    m_openTool->setObjectName(QStringLiteral("openTool"));
    QPalette blue = m_openTool->palette();
    blue.setColor(QPalette::ButtonText, kBlue);
    m_openTool->setPalette(blue);
    m_openTool->setColor(kBlue);
    connect(m_openTool, &QPushButton::clicked, this, [this] {
        if (core::ToolProvider* provider = m_model.provider(m_model.selectedToolID())) {
            provider->openDashboard();
        }
    });

    m_update = new QPushButton(this);
    m_update->setFlat(true);
    m_update->setFont(kit::caption2Font());
    m_update->setFixedHeight(24);
    m_update->setCursor(Qt::PointingHandCursor);
    m_update->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 5px; }"));
    m_update->setObjectName(QStringLiteral("updateLine"));
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (base::StorageNotice::shared().sentence()) {
            return; // the line shows the notice, which offers nothing to click
        }
        switch (updateState()) {
        case FooterUpdateState::Ready:
            m_updater.installPendingUpdate();
            break;
        case FooterUpdateState::Idle:
            if (m_updater.canCheckForUpdates()) {
                m_updater.checkForUpdatesInBackground();
            }
            break;
        case FooterUpdateState::Checking:
        case FooterUpdateState::UpToDate:
            break;
        }
    });

    m_icons = new QWidget(this);
    auto* icons = new QHBoxLayout(m_icons);
    icons->setContentsMargins(0, 0, 0, 0);
    icons->setSpacing(0);
    m_edit = footerSymbolButton(QStringLiteral("pencil"),
                                QStringLiteral("Edit cards: drag to reorder, switch off to hide"),
                                m_icons);
    m_edit->setObjectName(QStringLiteral("editCards"));
    connect(m_edit, &QPushButton::clicked, this, &PopoverFooter::editCardsRequested);
    QPushButton* pin = footerSymbolButton(
        QStringLiteral("macwindow.badge.plus"),
        QStringLiteral("Open usage in a floating window that stays on top"), m_icons);
    pin->setObjectName(QStringLiteral("pin"));
    connect(pin, &QPushButton::clicked, this, [this] {
        PinnedWindowController& pinned = PinnedWindowController::shared();
        if (pinned.window()) {
            pinned.close();
        } else {
            pinned.show(m_model);
        }
    });
    QPushButton* gear =
        footerSymbolButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), m_icons);
    gear->setObjectName(QStringLiteral("settings"));
    connect(gear, &QPushButton::clicked, this, [] {
        onboarding::PopoverOpener::shared().close();
        settings::SettingsWindowController::shared().show(false);
    });
    QPushButton* power =
        footerSymbolButton(QStringLiteral("power"), QStringLiteral("Quit Quillmere"), m_icons);
    power->setObjectName(QStringLiteral("quit"));
    connect(power, &QPushButton::clicked, this, &PopoverFooter::quitRequested);
    for (QPushButton* button : {m_edit, pin, gear, power}) {
        icons->addWidget(button);
    }

    connect(&m_updater, &services::AppUpdater::changed, this, &PopoverFooter::refresh);
    connect(&base::StorageNotice::shared(), &base::StorageNotice::changed, this,
            &PopoverFooter::refresh);
    connect(&m_model, &app::AppViewModel::selectedToolIDChanged, this, &PopoverFooter::refresh);
    setFixedHeight(24);
    refresh();
}

FooterUpdateState PopoverFooter::updateState() const
{
    return footerUpdateState(m_updater.pendingUpdateShortVersion(),
                             m_updater.isCheckingForUpdates(), m_updater.lastNoUpdateFoundAt(),
                             m_clock.now());
}

void PopoverFooter::setEditableCards(bool editable)
{
    m_edit->setVisible(editable);
    m_icons->adjustSize();
    place();
}

void PopoverFooter::refresh()
{
    if (const core::ToolProvider* provider = m_model.provider(m_model.selectedToolID())) {
        const QString name = core::displayName(provider->toolID());
        m_openTool->setText(name);
        m_openTool->setToolTip(QStringLiteral("Open ") + name);
        m_openTool->show();
    } else {
        m_openTool->hide();
    }
    m_update->setIcon(QIcon());
    // Unsaved changes matter more than updates: a full disk takes the line until it is over.
    const std::optional<QString> storage = base::StorageNotice::shared().sentence();
    if (storage) {
        m_update->setText(QStringLiteral("Disk full: not saved"));
        m_update->setToolTip(*storage);
    } else {
        showUpdateState();
    }
    m_openTool->adjustSize();
    m_update->adjustSize();
    m_icons->adjustSize();
    place();
}

void PopoverFooter::showUpdateState()
{
    switch (updateState()) {
    case FooterUpdateState::Ready:
        m_update->setText(QStringLiteral("Update available"));
        // A package manager's copy is updated there, never by Quillmere itself.
        if (const std::optional<QString> blocker = m_updater.installBlocker()) {
            m_update->setToolTip(QStringLiteral("Quillmere ") +
                                 m_updater.pendingUpdateShortVersion().value_or(QString()) +
                                 QStringLiteral(" is available. ") + *blocker);
        } else {
            m_update->setToolTip(QStringLiteral("Restart to install update to ") +
                                 m_updater.pendingUpdateShortVersion().value_or(QString()));
        }
        break;
    case FooterUpdateState::Checking:
        m_update->setText(QStringLiteral("Checking\u2026"));
        m_update->setToolTip(QString());
        break;
    case FooterUpdateState::UpToDate: {
        m_update->setIcon(
            QIcon(system::symbolPixmap(QStringLiteral("checkmark"), 9, kFooterGreen, 2.0)));
        m_update->setText(QStringLiteral("Up to date"));
        m_update->setToolTip(QString());
        // The state ends by itself: redraw once its 3 seconds are over.
        m_upToDateCancel.cancel();
        m_upToDateCancel = base::CancellationToken();
        endUpToDate(kUpToDateSeconds - (m_clock.now() - *m_updater.lastNoUpdateFoundAt()),
                    m_upToDateCancel);
        break;
    }
    case FooterUpdateState::Idle:
        m_update->setText(footerVersionText());
        m_update->setToolTip(
            m_updater.canCheckForUpdates() ? QStringLiteral("Check for updates now") : QString());
        break;
    }
}

QCoro::Task<> PopoverFooter::endUpToDate(double seconds, base::CancellationToken cancel)
{
    QPointer<PopoverFooter> self(this);
    co_await m_clock.sleep(seconds, cancel);
    // A cancelled wait was replaced by a newer one, which announces instead: announcing here too
    // would redraw, start another wait and cancel it again, without end.
    if (self && !cancel.isCancelled()) {
        m_updater.announceChange();
    }
}

QSize PopoverFooter::sizeHint() const
{
    return {284, 24};
}

void PopoverFooter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PopoverFooter::place()
{
    const int h = height();
    const int leftWidth = m_openTool->isHidden() ? 0 : m_openTool->sizeHint().width();
    const int rightWidth = m_icons->sizeHint().width();
    const int middleWidth = m_update->sizeHint().width();
    if (!m_openTool->isHidden()) {
        m_openTool->setGeometry(0, (h - 24) / 2, leftWidth, 24);
    }
    // The icon row reaches 5 points past the footer's right edge.
    m_icons->setGeometry(width() - rightWidth + 5, (h - 24) / 2, rightWidth, 24);
    const FooterPlacement placement =
        footerPlacement(0, width(), leftWidth, rightWidth - 5, middleWidth, kFooterSpacing);
    m_update->setGeometry(static_cast<int>(placement.middleX), (h - 24) / 2,
                          std::min(middleWidth, static_cast<int>(placement.available)), 24);
}

PopoverEditBar::PopoverEditBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("editBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* hint = new QLabel(QStringLiteral("Drag to reorder, switch off to hide"), this);
    hint->setFont(kit::caption2Font());
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, kit::secondaryText(palette));
    hint->setPalette(palette);
    row->addWidget(hint);
    row->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setToolTip(QStringLiteral("Leave edit mode"));
    done->setFont(kit::caption2Font(QFont::DemiBold));
    done->setDefault(true);
    done->setStyleSheet(QStringLiteral("QPushButton { color: white; background: palette(highlight);"
                                       " border-radius: 8px; padding: 3px 10px; }"));
    connect(done, &QPushButton::clicked, this, &PopoverEditBar::doneRequested);
    row->addWidget(done);
    setFocusPolicy(Qt::StrongFocus);
}

void PopoverEditBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT doneRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace quillmere::ui::popover
