/*
 * Works out the texts between an old and a new wording of the same sentence, such as "10%" on its
 * way to "20%", and plays them along a spring. A text is cut into words and figures, the figures
 * are moved towards their new values, and the result is joined again around the unchanged words.
 * countText() tests the pair once at share 0: if it can't count, the new text shows at once,
 * otherwise a count tied to `owner` shows the steps and, at the end, the target text itself.
 */
#include "ui/kit/CountingText.h"

#include "ui/kit/Spring.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quillmere::ui::kit {

namespace {

// A figure as written: "1,234.5" has grouping and one decimal.
struct Figure {
    double value = 0;
    int decimals = 0;
    bool grouped = false;
};

// A text cut into the words between its numbers and the numbers themselves.
struct Cut {
    QStringList words; // one more than figures: before, between and after them
    QList<Figure> figures;
};

Cut cut(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("\\d{1,3}(?:,\\d{3})+(?:\\.\\d+)?|\\d+(?:\\.\\d+)?"));
    Cut result;
    qsizetype at = 0;
    for (auto match = number.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        result.words.append(text.mid(at, found.capturedStart() - at));
        QString digits = found.captured();
        Figure figure;
        figure.grouped = digits.contains(u',');
        digits.remove(u',');
        const qsizetype point = digits.indexOf(u'.');
        figure.decimals = point < 0 ? 0 : static_cast<int>(digits.size() - point - 1);
        figure.value = digits.toDouble();
        result.figures.append(figure);
        at = found.capturedEnd();
    }
    result.words.append(text.mid(at));
    return result;
}

QString written(double value, const Figure& as)
{
    QString text = QString::number(value, 'f', as.decimals);
    if (as.grouped) {
        const qsizetype point = text.indexOf(u'.');
        // Works from the right, so an insertion does not shift the places still to come: 1234567
        // gets commas at 4, then at 1, giving 1,234,567.
        for (qsizetype at = (point < 0 ? text.size() : point) - 3; at > 0; at -= 3) {
            text.insert(at, u',');
        }
    }
    return text;
}

} // namespace

std::optional<QString> countedText(const QString& from, const QString& to, double share)
{
    const Cut before = cut(from);
    const Cut after = cut(to);
    // Equal word lists also mean equal numbers of figures, since a cut holds one more word than
    // figures; the indexing of before.figures below relies on this.
    if (after.figures.isEmpty() || before.words != after.words) {
        return std::nullopt;
    }
    bool changes = false;
    for (qsizetype i = 0; i < after.figures.size(); ++i) {
        changes = changes || before.figures[i].value != after.figures[i].value;
    }
    if (!changes) {
        return std::nullopt;
    }
    share = std::clamp(share, 0.0, 1.0);
    QString text = after.words.first();
    for (qsizetype i = 0; i < after.figures.size(); ++i) {
        const Figure& end = after.figures[i];
        const double scale = std::pow(10.0, end.decimals);
        const double start = before.figures[i].value;
        // Rounded to the target's decimals: from 10 to 20 at share 0.25 gives 12.5, written as 13
        // when the target has none. At the end the target's value is used without arithmetic.
        const double value =
            share >= 1.0 ? end.value
                         : std::round((start + (end.value - start) * share) * scale) / scale;
        text += written(value, end) + after.words[i + 1];
    }
    return text;
}

void countText(QObject& owner, QString from, QString to, const Spring& spring,
               std::function<void(const QString&)> show)
{
    const std::optional<QString> first = countedText(from, to, 0.0);
    if (!first) {
        show(to);
        return;
    }
    show(*first);
    startCount(
        spring, owner,
        [show, from, to](double share) { show(countedText(from, to, share).value_or(to)); },
        [show, to] { show(to); });
}

} // namespace quillmere::ui::kit
