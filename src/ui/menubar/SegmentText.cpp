/*
 * Turns the raw text of a segment into what the menu bar shows. The steps run in a fixed order:
 * the metric letter comes off, the countdown may lose its smaller unit, the remainder may become a
 * clock, and the letter goes back in front if labels are on. A step that doesn't recognise its
 * input hands it on unchanged, so percentages pass through.
 */
#include "ui/menubar/SegmentText.h"

#include <QStringList>

namespace quillmere::ui::menubar {

namespace {

const QString kMiddleDotSeparator = QStringLiteral(" \u00B7 ");

QString trimSpacesAndTabs(QString text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QStringList words(const QString& text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

MetricSplit splitMetricPrefix(const QString& text)
{
    // At least three characters are needed, so a bare "S:" stays whole.
    if (text.size() > 2 && text.at(1) == u':' && text.at(0).isLetter()) {
        return {text.at(0), trimSpacesAndTabs(text.mid(2))};
    }
    return {std::nullopt, text};
}

std::optional<int> parseUnitNumber(const QString& part, QChar unit)
{
    if (part.size() < 2 || !part.endsWith(unit)) {
        return std::nullopt;
    }
    bool ok = false;
    // toInt also takes a sign, so "-5m" with unit 'm' gives -5, not nullopt.
    const int value = part.left(part.size() - 1).toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QString shortCountdown(const QString& text)
{
    QStringList parts = words(text);
    QString letter;
    if (parts.size() == 3 && parts.first().size() == 1) {
        letter = parts.takeFirst();
    }
    if (parts.size() != 2) {
        return text;
    }
    QString shortened;
    const std::optional<int> days = parseUnitNumber(parts[0], u'd');
    const std::optional<int> hours = parseUnitNumber(parts[0], u'h');
    // The smaller unit is cut off, not rounded: "5h 59m" gives "5h". It must still parse, so "3d
    // soon" stays as it is.
    if (days && *days > 0 && parseUnitNumber(parts[1], u'h')) {
        shortened = QString::number(*days) + u'd';
    } else if (hours && *hours > 1 && parseUnitNumber(parts[1], u'm')) {
        shortened = QString::number(*hours) + u'h';
    } else {
        return text;
    }
    return letter.isEmpty() ? shortened : letter + u' ' + shortened;
}

QString countdownText(const QString& text)
{
    const QStringList parts = words(text);
    const auto clock = [](int hours, int minutes) {
        return QString::number(hours) + u':' +
               QStringLiteral("%1").arg(minutes, 2, 10, QChar(u'0'));
    };
    if (parts.size() == 1) {
        const std::optional<int> minutes = parseUnitNumber(parts[0], u'm');
        if (minutes && *minutes >= 0) {
            return clock(*minutes / 60, *minutes % 60);
        }
    } else if (parts.size() == 2) {
        const std::optional<int> hours = parseUnitNumber(parts[0], u'h');
        const std::optional<int> minutes = parseUnitNumber(parts[1], u'm');
        // Minutes above 59 leave "2h 75m" unchanged, whereas a lone "135m" carries over to "2:15".
        if (hours && *hours >= 0 && minutes && *minutes <= 59) {
            return clock(*hours, *minutes);
        }
    }
    return text;
}

QString segmentDisplayText(const QString& text, bool showMetricLabels, bool shortCountdowns)
{
    const MetricSplit split = splitMetricPrefix(text);
    QString shown;
    const qsizetype separator = split.rest.indexOf(kMiddleDotSeparator);
    if (separator >= 0) {
        // Only the part before the first dot is shortened, and neither part becomes a clock.
        const QString head = split.rest.left(separator);
        shown = (shortCountdowns ? shortCountdown(head) : head) + split.rest.mid(separator);
    } else {
        // Shortening comes first: "5h 20m" becomes "5h", which countdownText leaves alone, while
        // "1h 30m" is not shortened and becomes "1:30".
        shown = countdownText(shortCountdowns ? shortCountdown(split.rest) : split.rest);
    }
    if (showMetricLabels && split.letter) {
        return QString(*split.letter) + QStringLiteral(": ") + shown;
    }
    return shown;
}

} // namespace quillmere::ui::menubar
