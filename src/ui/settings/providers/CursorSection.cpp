#include "ui/settings/providers/CursorSection.h"

#include "base/Preferences.h"
#include "core/ToolID.h"
#include "model/AppViewModel.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "system/Symbols.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPane.h"
#include "ui/settings/SettingsPickers.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {
namespace {

namespace Parts = ProviderPaneParts;
const QString kNotificationsKey = QStringLiteral("cursor.notificationsEnabled");
using providers::cursor::CursorDisplayMode;
using providers::cursor::CursorUsageViewModel;

QString cursorModeTitle(CursorDisplayMode mode)
{
    switch (mode) {
    case CursorDisplayMode::spending:
        return QStringLiteral("Spent / Included");
    case CursorDisplayMode::percentage:
        return QStringLiteral("Usage %");
    case CursorDisplayMode::remaining:
        return QStringLiteral("Remaining");
    case CursorDisplayMode::percentageWithRate:
        return QStringLiteral("Usage % + Pace");
    case CursorDisplayMode::percentageWithReset:
        return QStringLiteral("Usage % + Reset");
    case CursorDisplayMode::apiPercent:
        return QStringLiteral("API quota %");
    case CursorDisplayMode::autoPercent:
        return QStringLiteral("Auto quota %");
    }
    return {};
}

QList<SpreadPicker::Option> cursorModeOptions()
{
    QList<SpreadPicker::Option> options;
    for (const CursorDisplayMode mode : providers::cursor::allCursorDisplayModes()) {
        options.append({providers::cursor::toRaw(mode), cursorModeTitle(mode)});
    }
    return options;
}

// A title at the left and `content` at the right, found by search under the title.
QWidget* cursorLabelledRow(const QString& title, QWidget* content)
{
    auto* row = new QWidget;
    QHBoxLayout* layout = Parts::row(*row, 8);
    // The title takes the room left; it wraps only when the row is too narrow for it.
    layout->addWidget(new SettingsLabel(title, 13, QFont::Normal, 1.0, row), 1);
    content->setParent(row);
    layout->addWidget(content);
    markSettingsAnchor(*row, title, 4);
    return row;
}

QWidget* cursorSwitchRow(const QString& title, bool on, std::function<void(bool)> set)
{
    auto* toggle = new SettingsSwitch;
    toggle->setChecked(on);
    QObject::connect(toggle, &QAbstractButton::toggled, toggle, std::move(set));
    return cursorLabelledRow(title, toggle);
}

} // namespace

CursorSection::CursorSection(SettingsView& view, CursorUsageViewModel& cursor, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_cursor(cursor)
{
    Parts::column(*this, 0);
    connect(&m_cursor, &CursorUsageViewModel::changed, this, &CursorSection::rebuild);
    connect(&m_view.appViewModel().cursorAccounts(),
            &providers::cursor::CursorAccountStore::accountsChanged, this, [this] {
                m_shownState.clear();
                rebuild();
            });
    // The notifications switch is bound to its stored key, which sync may change too.
    connect(&m_view.preferences(), &base::Preferences::changed, this, [this](const QString& key) {
        if (key == kNotificationsKey) {
            rebuild();
        }
    });
    rebuild();
}

QWidget* CursorSection::make(SettingsView& view)
{
    CursorUsageViewModel* cursor = view.appViewModel().cursorVM();
    return cursor ? new CursorSection(view, *cursor) : nullptr;
}

bool CursorSection::notificationsEnabled() const
{
    return m_view.preferences().boolValue(kNotificationsKey).value_or(true);
}

QStringList CursorSection::rowTitles() const
{
    return m_titles;
}

void CursorSection::rebuild()
{
    // Only what the rows show counts: the sign-in button keeps its wait across ticks.
    const QString state =
        QStringList{QString::number(m_cursor.needsSignIn()),
                    QString::number(m_cursor.sessionSource()
                                        ? static_cast<int>(*m_cursor.sessionSource())
                                        : -1),
                    QString::number(m_cursor.hasUsableReading()),
                    m_cursor.usageSummary().email.value_or(QString()),
                    m_cursor.usageSummary().planDisplayName(),
                    providers::cursor::toRaw(m_cursor.displayMode()),
                    QString::number(m_cursor.showTokenDetails()),
                    QString::number(notificationsEnabled()),
                    m_cursor.availableColumns().join(u','),
                    m_cursor.effectiveRightColumn().value_or(QString())}
            .join(u'|');
    if (state == m_shownState && m_rows) {
        return;
    }
    m_shownState = state;
    if (m_rows) {
        m_rows->hide();
        layout()->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    m_titles.clear();
    auto* rows = new DividedRows(14, 11, this);
    m_rows = rows;
    const auto add = [this, rows](const QString& title, QWidget* row) {
        if (row) {
            m_titles.append(title);
            rows->addRow(row);
        }
    };
    add(m_cursor.needsSignIn() ? QStringLiteral("Sign in to Cursor") : QStringLiteral("Session"),
        signInRow());
    add(QStringLiteral("Display"), displayRow());
    add(QStringLiteral("Show conversation details"),
        cursorSwitchRow(QStringLiteral("Show conversation details"), m_cursor.showTokenDetails(),
                        [cursor = QPointer<CursorUsageViewModel>(&m_cursor)](bool on) {
                            if (cursor) {
                                cursor->setShowTokenDetails(on);
                            }
                        }));
    base::Preferences* preferences = &m_view.preferences();
    add(QStringLiteral("Usage notifications"),
        cursorSwitchRow(QStringLiteral("Usage notifications"), notificationsEnabled(),
                        [preferences](bool on) { preferences->setBool(kNotificationsKey, on); }));
    add(QStringLiteral("Account"), accountRow());
    add(QStringLiteral("Other Cursor accounts"), otherAccountsRow());
    layout()->addWidget(rows);
}

QWidget* CursorSection::signInRow()
{
    QPointer<CursorUsageViewModel> cursor(&m_cursor);
    if (m_cursor.needsSignIn()) {
        auto* holder = new QWidget;
        Parts::column(*holder, 0)
            ->addWidget(new popover::CursorSignInButton(
                QString(popover::CursorSignInButton::kSignInTitle),
                QString(popover::CursorSignInButton::kEncryptedExplanation), false,
                [cursor](bool) -> QCoro::Task<std::optional<QString>> {
                    if (!cursor) {
                        co_return std::nullopt;
                    }
                    co_return co_await cursor->signIn(false);
                },
                providers::cursor::CursorSignInService::shared(), holder));
        return holder;
    }
    if (m_cursor.sessionSource() != providers::cursor::CursorSessionSource::Source::quillmere) {
        return nullptr;
    }
    auto* content = new QWidget;
    QHBoxLayout* layout = Parts::row(*content, 6);
    layout->addWidget(
        Parts::caption(QStringLiteral("Quillmere's own Cursor sign-in"), true, content));
    QPushButton* signOut = Parts::button(QStringLiteral("Sign Out"), content);
    signOut->setObjectName(QStringLiteral("cursorSignOut"));
    connect(signOut, &QPushButton::clicked, this, [cursor] {
        if (cursor) {
            cursor->signOutOwnSession(); // runs on by itself
        }
    });
    layout->addWidget(signOut);
    return cursorLabelledRow(QStringLiteral("Session"), content);
}

QWidget* CursorSection::displayRow()
{
    QPointer<CursorUsageViewModel> cursor(&m_cursor);
    base::Preferences* preferences = &m_view.preferences();
    auto* block = new QWidget;
    QVBoxLayout* column = Parts::column(*block, 8);
    const bool offersColumns = m_cursor.availableColumns().size() >= 2;
    if (offersColumns) {
        auto* columns = new MenuBarColumnsBlock(core::ToolID::Cursor, m_cursor,
                                                MenuBarReadouts::cursor(m_cursor, *preferences),
                                                *preferences, block);
        columns->setObjectName(QStringLiteral("cursorColumns"));
        columns->followMenuBar(m_view.appViewModel());
        column->addWidget(columns);
    }
    // Never set while the tool offers no columns.
    const std::optional<QString> right = m_cursor.effectiveRightColumn();
    const QString leftTitle = right ? QStringLiteral("Left column") : QStringLiteral("Display");
    auto* left = new SpreadPicker(leftTitle, cursorModeOptions(), block);
    left->setObjectName(leftTitle);
    left->setSelection(providers::cursor::toRaw(m_cursor.displayMode()));
    left->onChoose = [cursor, preferences](const QString& raw) {
        if (cursor) {
            MenuBarReadouts::cursor(*cursor, *preferences).setMenuBarLeftColumn(raw);
        }
    };
    column->addWidget(left);
    if (right) {
        auto* rightPicker =
            new SpreadPicker(QStringLiteral("Right column"), cursorModeOptions(), block);
        rightPicker->setObjectName(QStringLiteral("Right column"));
        rightPicker->setSelection(*right);
        rightPicker->onChoose = [cursor, preferences](const QString& raw) {
            if (cursor) {
                MenuBarReadouts::cursor(*cursor, *preferences).setMenuBarRightColumn(raw);
            }
        };
        column->addWidget(rightPicker);
    }
    markSettingsAnchor(*block, QStringLiteral("Display"), 4);
    return block;
}

QWidget* CursorSection::accountRow()
{
    const std::optional<QString>& email = m_cursor.usageSummary().email;
    if (!m_cursor.hasUsableReading() || !email) {
        return nullptr;
    }
    auto* content = new QWidget;
    QHBoxLayout* layout = Parts::row(*content, 4);
    // Only the check mark is green; the address reads like the other captions.
    auto* mark = new system::SymbolView(QStringLiteral("checkmark.circle.fill"), 12,
                                        system::SymbolTint::Secondary, content);
    mark->setObjectName(QStringLiteral("cursorAccountMark"));
    mark->setColor(Parts::green());
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    SettingsLabel* address = Parts::caption(*email, true, content);
    address->setObjectName(QStringLiteral("cursorAccountEmail"));
    address->setWordWrap(false);
    layout->addWidget(address);
    const QString plan = m_cursor.usageSummary().planDisplayName();
    if (!plan.isEmpty()) {
        SettingsLabel* label = Parts::caption(u'(' + plan + u')', true, content);
        label->setObjectName(QStringLiteral("cursorAccountPlan"));
        label->setOpacity(0.4);
        layout->addWidget(label);
    }
    return cursorLabelledRow(QStringLiteral("Account"), content);
}

QWidget* CursorSection::otherAccountsRow()
{
    auto* content = new QWidget;
    QHBoxLayout* layout = Parts::row(*content, 6);
    const qsizetype added = m_view.appViewModel().cursorAccounts().accounts().size();
    if (added > 0) {
        layout->addWidget(
            Parts::caption(QString::number(added) + QStringLiteral(" added"), true, content));
    }
    QPushButton* open = Parts::button(QStringLiteral("Multi-Account"), content);
    open->setObjectName(QStringLiteral("multiAccount"));
    SettingsView* view = &m_view;
    connect(open, &QPushButton::clicked, this,
            [view] { view->setSelectedPane(SettingsPane::of(SettingsPane::Kind::MultiAccount)); });
    layout->addWidget(open);
    return cursorLabelledRow(QStringLiteral("Other Cursor accounts"), content);
}

} // namespace quillmere::ui::settings
