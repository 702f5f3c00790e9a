#include "ui/settings/accounts/ProviderOrderRowHeader.h"

#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/settings/SettingsControls.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace quillmere::ui::settings {

namespace {

// A text on a capsule that keeps its ideal size: never squeezed, never cut.
class Capsule : public QWidget {
public:
    Capsule(QString text, QFont font, QColor textColor, QColor fill, QMargins padding,
            QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_textColor(std::move(textColor))
        , m_fill(std::move(fill))
        , m_padding(padding)
    {
        setFont(font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(m_text);
    }

    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text) + m_padding.left() + m_padding.right(),
                metrics.height() + m_padding.top() + m_padding.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        const QRectF frame(rect());
        painter.drawRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        painter.setPen(m_textColor);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    const QString m_text;
    const QColor m_textColor;
    const QColor m_fill;
    const QMargins m_padding;
};

// The tool's name and, after it, its account count. In a narrow row the count gives way before
// the name is cut, since the account rows below list the accounts anyway.
class NameWithCount : public QWidget {
public:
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
        const QSize name = m_name->sizeHint();
        if (!m_count) {
            return name;
        }
        const QSize count = m_count->sizeHint();
        return {name.width() + kSpacing + count.width(), std::max(name.height(), count.height())};
    }
    QSize minimumSizeHint() const override
    {
        return {m_name->minimumSizeHint().width(), sizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* /*event*/) override
    {
        const int nameWidth = m_name->sizeHint().width();
        const auto centred = [this](QWidget& widget, int x, int width) {
            const int height = widget.sizeHint().height();
            widget.setGeometry(x, (this->height() - height) / 2, width, height);
        };
        const bool countFits =
            m_count && width() >= nameWidth + kSpacing + m_count->sizeHint().width();
        if (m_count) {
            m_count->setVisible(countFits);
        }
        if (countFits) {
            centred(*m_name, 0, nameWidth);
            centred(*m_count, nameWidth + kSpacing, m_count->sizeHint().width());
        } else {
            centred(*m_name, 0, std::min(nameWidth, width()));
        }
    }

private:
    static constexpr int kSpacing = 8;
    kit::ElidedLabel* m_name;
    QWidget* m_count;
};

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

} // namespace

ProviderOrderRowHeader::ProviderOrderRowHeader(Look look, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
{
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
    auto* pill = new Capsule(look.prefix, pillFont, look.tagLabel.value_or(secondary),
                             look.tagFill.value_or(withAlpha(secondary, 0.12)), {8, 4, 8, 4}, this);
    pill->setObjectName(QStringLiteral("codePill"));
    layout->addWidget(pill);

    auto* name = new kit::ElidedLabel(look.name, Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(settingsFont(13, QFont::Medium));
    Capsule* badge = nullptr;
    if (look.accountCount >= 2) {
        badge = new Capsule(accountBadgeText(look.accountCount), settingsFont(10), secondary,
                            withAlpha(secondary, 0.10), {6, 1, 6, 1}, this);
        badge->setObjectName(QStringLiteral("accountBadge"));
    }
    layout->addWidget(new NameWithCount(name, badge, this), 1);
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
