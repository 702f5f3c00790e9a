/*
 * Builds one provider's header as a row of handle, pill, name with count, and trailing controls.
 * The constructor reads the Look once and sets texts and colours from it, so a changed Look calls
 * for a new header. Spare width goes to NameWithCount, the one stretching item, which has no
 * layout of its own and places its two children by hand whenever it is resized.
 */
#include "ui/settings/accounts/ProviderOrderRowHeader.h"

#include "system/Symbols.h"
#include "ui/kit/Capsule.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsControls.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::settings {

namespace {

// The tool's name and, after it, its account count, which keeps its size: a narrow row cuts
// the name first. Where not even a cut name fits beside the count, the count gives way rather
// than push the row's switches past its edge; the account rows below list the accounts anyway.
class NameWithCount : public QWidget {
public:
    // Takes over both widgets as its children. `count` may be null, so m_count has to be tested
    // before use.
    NameWithCount(kit::ElidedLabel* name, QWidget* count, QWidget* parent)
        : QWidget(parent)
        , m_name(name)
        , m_count(count)
    {
        m_name->setParent(this);
        if (m_count) {
            m_count->setParent(this);
        }
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    QSize sizeHint() const override
    {
        const QSize name(wholeNameWidth(), m_name->sizeHint().height());
        if (!m_count) {
            return name;
        }
        const QSize count = m_count->sizeHint();
        return {name.width() + kSpacing + count.width(), std::max(name.height(), count.height())};
    }
    QSize minimumSizeHint() const override
    {
        // The width leaves out the count, so a layout may squeeze this widget until the count has
        // to go. The height still includes it, so hiding the count does not change the height
        // asked for.
        return {m_name->minimumSizeHint().width(), sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override
    {
        const int nameWidth = wholeNameWidth();
        const auto centred = [this](QWidget& widget, int x, int width) {
            const int height = widget.sizeHint().height();
            widget.setGeometry(x, (this->height() - height) / 2, width, height);
        };
        const int countWidth = m_count ? m_count->sizeHint().width() : 0;
        // The name's minimum, the gap and the whole count must fit: with a minimum of 20 and a
        // count of 60, that takes a width of 88.
        const bool countFits =
            m_count && width() >= m_name->minimumSizeHint().width() + kSpacing + countWidth;
        if (m_count) {
            m_count->setVisible(countFits);
        }
        if (countFits) {
            // The count follows the name directly instead of sitting at the far edge. At width
            // 200, a name of 150 beside a count of 60 is cut to 132, and the count runs from 140
            // to 200.
            const int shown = std::min(nameWidth, width() - kSpacing - countWidth);
            centred(*m_name, 0, shown);
            centred(*m_count, shown + kSpacing, countWidth);
        } else {
            centred(*m_name, 0, std::min(nameWidth, width()));
        }
    }

private:
    // The label asks nothing for itself; the row does, for the name uncut. Rounded up: a name
    // given its width rounded down is cut.
    int wholeNameWidth() const
    {
        const QMargins margins = m_name->contentsMargins();
        const double text = QFontMetricsF(m_name->font()).horizontalAdvance(m_name->text());
        return static_cast<int>(std::ceil(text)) + margins.left() + margins.right() +
               2 * m_name->margin();
    }

    static constexpr int kSpacing = 8;
    kit::ElidedLabel* m_name;
    QWidget* m_count;
};

QColor withAlpha(QColor color, double alpha)
{
    // Scales the colour's own alpha instead of replacing it: 0.5 on a colour already at 0.6 gives
    // 0.3.
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

} // namespace

ProviderOrderRowHeader::ProviderOrderRowHeader(Look look, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
    // The same 42 as ProviderOrderLayout::kBaseRowHeight, from which the slots are computed, so
    // the two must change together.
    setFixedHeight(42);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    const QColor secondary = kit::secondaryText(palette());

    m_handle = new system::SymbolView(QStringLiteral("line.3.horizontal"), 14,
                                      system::SymbolTint::Secondary, this);
    m_handle->setObjectName(QStringLiteral("dragHandle"));
    m_handle->setColor(look.isDragging ? palette().color(QPalette::Highlight)
                                       : withAlpha(secondary, 0.55));
    layout->addWidget(m_handle);

    QFont pillFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pillFont.setPointSizeF(settingsFont(11).pointSizeF());
    pillFont.setBold(true);
    // The pill and the count keep their ideal size: never squeezed, never cut.
    auto* pill =
        new kit::CapsuleBadge(look.prefix, pillFont, look.tagLabel.value_or(secondary),
                              look.tagFill.value_or(withAlpha(secondary, 0.12)), 8, 4, this);
    pill->setAccessibleName(look.prefix);
    pill->setObjectName(QStringLiteral("codePill"));
    layout->addWidget(pill);

    auto* name = new kit::ElidedLabel(look.name, Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(settingsFont(13, QFont::Medium));
    name->setMinimumScale(0.85);
    // Stays null below two accounts, which NameWithCount takes as having no count to show.
    kit::CapsuleBadge* badge = nullptr;
    if (look.accountCount >= 2) {
        const QString count = accountBadgeText(look.accountCount);
        badge = new kit::CapsuleBadge(count, settingsFont(10), secondary,
                                      withAlpha(secondary, 0.10), 6, 1, this);
        badge->setAccessibleName(count);
        badge->setObjectName(QStringLiteral("accountBadge"));
    }
    layout->addWidget(new NameWithCount(name, badge, this), 1);
    // Null is allowed: the name then has the rest of the row to itself.
    if (trailing) {
        trailing->setParent(this);
        layout->addWidget(trailing);
    }
}

QString ProviderOrderRowHeader::accountBadgeText(int accountCount)
{
    return accountCount >= 2 ? QString::number(accountCount) + QStringLiteral(" accounts")
                             : QString();
}

} // namespace quillmere::ui::settings
