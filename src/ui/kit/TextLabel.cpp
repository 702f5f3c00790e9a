#include "ui/kit/TextLabel.h"

#include "system/DesktopServices.h"
#include "system/Logging.h"
#include "system/Symbols.h"
#include "ui/kit/LookFollow.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace quillmere::ui::kit {
namespace {

// Set on a label once showMarkdown() has connected its link handler.
constexpr const char* kOpensWebLinks = "quillmere.opensWebLinks";
// The tint a widget's text follows (setTextTint), as an int; absent for a fixed colour.
constexpr const char* kTextTint = "quillmere.textTint";

void setWindowText(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

// Whether `rest`, a line without its leading blanks, would open a block in markdown: a heading,
// a quote, a list item, a rule or a fenced code block.
bool opensBlock(QStringView rest)
{
    if (rest.isEmpty()) {
        return false;
    }
    const QChar first = rest.front();
    if (first == u'#' || first == u'>' || first == u'=' || rest.startsWith(u"```") ||
        rest.startsWith(u"~~~")) {
        return true;
    }
    if (first == u'-' || first == u'+' || first == u'*') {
        // "- item", or a rule such as "---" or "* * *".
        const bool rule =
            rest.count(first) >= 3 && rest.count(first) + rest.count(u' ') == rest.size();
        return rest.size() == 1 || rest[1] == u' ' || rule;
    }
    qsizetype digits = 0;
    while (digits < rest.size() && rest[digits].isDigit()) {
        ++digits;
    }
    return digits > 0 && digits < rest.size() && (rest[digits] == u'.' || rest[digits] == u')');
}

} // namespace

QString markdownText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        qsizetype blanks = 0;
        while (blanks < line.size() && line[blanks] == u' ') {
            ++blanks;
        }
        QString rest = line.mid(blanks);
        if (opensBlock(rest)) {
            // A digit run is escaped at its "." or ")", anything else at its first character.
            qsizetype at = 0;
            while (at < rest.size() && rest[at].isDigit()) {
                ++at;
            }
            rest.insert(at, u'\\');
        }
        // Non-breaking blanks: four plain ones would start a code block.
        line = QString(blanks, QChar::Nbsp) + rest;
    }
    // A backslash before the line break keeps it as a break instead of a blank.
    return lines.join(QStringLiteral("\\\n"));
}

void showMarkdown(QLabel& label, const QString& text)
{
    label.setTextFormat(Qt::MarkdownText);
    label.setText(markdownText(text));
    label.setWordWrap(true);
    // The messages come from other tools and services: a link opens only as a web page, never
    // as a file, a program's own scheme or ours.
    label.setOpenExternalLinks(false);
    label.setTextInteractionFlags(label.textInteractionFlags() | Qt::LinksAccessibleByMouse);
    if (label.property(kOpensWebLinks).toBool()) {
        return; // shown again: the one connection stays
    }
    label.setProperty(kOpensWebLinks, true);
    QObject::connect(&label, &QLabel::linkActivated, &label, [](const QString& link) {
        const QUrl url(link);
        if (const std::optional<QString> refusal = system::webPageRefusal(url)) {
            qCWarning(system::lcSystem) << "Refused to open a link:" << *refusal;
            return;
        }
        QDesktopServices::openUrl(url);
    });
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextStyle(*label, font, color);
    return label;
}

void setTextStyle(QLabel& label, const QFont& font, const QColor& color)
{
    label.setFont(font);
    label.setProperty(kTextTint, QVariant());
    setWindowText(label, color);
}

QLabel* textLabel(const QString& text, const QFont& font, system::SymbolTint tint, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextStyle(*label, font, tint);
    return label;
}

void setTextStyle(QLabel& label, const QFont& font, system::SymbolTint tint)
{
    label.setFont(font);
    setTextTint(label, tint);
}

void setTextTint(QWidget& widget, system::SymbolTint tint)
{
    const bool following = widget.property(kTextTint).isValid();
    widget.setProperty(kTextTint, static_cast<int>(tint));
    if (following) {
        setWindowText(widget, system::tintColor(surroundingPalette(widget), tint));
        return;
    }
    followLook(widget, [&widget](const QPalette& surroundings) {
        const QVariant followed = widget.property(kTextTint);
        if (followed.isValid()) {
            setWindowText(widget, system::tintColor(surroundings, static_cast<system::SymbolTint>(
                                                                      followed.toInt())));
        }
    });
}

void discardLayoutWidgets(QLayout& layout)
{
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

QWidget* centredInSlot(QWidget* inner, int width, QWidget* parent)
{
    auto* slot = new QWidget(parent);
    slot->setFixedWidth(width);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner, 0, Qt::AlignCenter);
    return slot;
}

} // namespace quillmere::ui::kit
