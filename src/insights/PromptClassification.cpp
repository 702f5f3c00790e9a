#include "insights/PromptClassification.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>

namespace quillmere::insights::ClaudeAutomation {
namespace {

constexpr qsizetype kTemplateScalars = 64;
constexpr qsizetype kShortestTemplate = 40;
constexpr qsizetype kLabelLength = 80;
constexpr qsizetype kShortestSentence = 12;

bool isWhitespaceAndNewline(char32_t scalar)
{
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) {
        return true;
    }
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool isSpaceOrTab(QChar character)
{
    return character == u'\t' || character.category() == QChar::Separator_Space;
}

bool isNewline(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= 0x0A && code <= 0x0D) || code == 0x85 || code == 0x2028 || code == 0x2029;
}

QStringView trimmedOf(QStringView text, bool (*isTrimmed)(char32_t))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin).unicode())) {
        ++begin;
    }
    while (end > begin && isTrimmed(text.at(end - 1).unicode())) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// Grapheme boundaries: what a reader counts as characters.
QList<qsizetype> graphemeEnds(const QString& text, qsizetype limit)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (ends.size() < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            break;
        }
        ends.append(next);
    }
    return ends;
}

} // namespace

bool isHeadlessEntrypoint(QStringView entrypoint)
{
    return entrypoint == u"sdk-cli" || entrypoint == u"claude-code-github-action";
}

std::optional<QString> classifyUserLine(const UserLine& line)
{
    if (line.hasToolUseResult || line.isMeta || line.isCompactSummary ||
        line.isVisibleInTranscriptOnly || line.promptSourceIsSystem ||
        line.originIsTaskNotification || !line.promptText) {
        return std::nullopt;
    }
    const QStringView text = trimmedOf(*line.promptText, isWhitespaceAndNewline);
    if (text.isEmpty() || text.startsWith(u'<') || text.startsWith(u"[Request interrupted") ||
        text.startsWith(u"This session is being continued from a previous conversation")) {
        return std::nullopt;
    }
    if (text.startsWith(u"[User attached")) {
        return QString();
    }
    return templateKey(text);
}

QString templateKey(QStringView text)
{
    const QString lowered = text.toString().toLower();
    std::u32string normalised;
    normalised.reserve(kTemplateScalars);
    bool previousWasWhitespace = true;
    bool previousWasDigit = false;
    for (qsizetype at = 0; at < lowered.size() && normalised.size() < kTemplateScalars; ++at) {
        char32_t scalar = lowered.at(at).unicode();
        if (QChar::isHighSurrogate(scalar) && at + 1 < lowered.size() &&
            lowered.at(at + 1).isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(lowered.at(at), lowered.at(at + 1));
            ++at;
        }
        if (isWhitespaceAndNewline(scalar)) {
            if (!previousWasWhitespace) {
                normalised.push_back(U' ');
            }
            previousWasWhitespace = true;
            previousWasDigit = false;
        } else if (QChar::category(scalar) == QChar::Number_DecimalDigit) {
            if (!previousWasDigit) {
                normalised.push_back(U'#');
            }
            previousWasDigit = true;
            previousWasWhitespace = false;
        } else {
            normalised.push_back(scalar);
            previousWasWhitespace = false;
            previousWasDigit = false;
        }
    }
    while (!normalised.empty() && normalised.back() == U' ') {
        normalised.pop_back();
    }
    if (normalised.size() < kShortestTemplate) {
        return QString();
    }
    const QByteArray utf8 = QString::fromUcs4(normalised.data(), normalised.size()).toUtf8();
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : utf8) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

std::optional<QString> promptLabel(QStringView text)
{
    // The first line that holds more than spaces, split at every kind of line break.
    QStringView firstLine;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isNewline(text.at(at))) {
            continue;
        }
        QStringView piece = text.mid(start, at - start);
        start = at + 1;
        while (!piece.isEmpty() && isSpaceOrTab(piece.front())) {
            piece = piece.mid(1);
        }
        while (!piece.isEmpty() && isSpaceOrTab(piece.back())) {
            piece.chop(1);
        }
        if (!piece.isEmpty()) {
            firstLine = piece;
            break;
        }
    }
    QString joined;
    qsizetype wordStart = -1;
    for (qsizetype at = 0; at <= firstLine.size(); ++at) {
        const bool space = at == firstLine.size() || firstLine.at(at).isSpace();
        if (!space && wordStart < 0) {
            wordStart = at;
        } else if (space && wordStart >= 0) {
            if (!joined.isEmpty()) {
                joined.append(u' ');
            }
            joined.append(firstLine.mid(wordStart, at - wordStart));
            wordStart = -1;
        }
    }
    static constexpr std::array<char16_t, 7> kLeading = {u'#', u'*', u'>', u'-', u'_', u'`', u' '};
    qsizetype skip = 0;
    while (skip < joined.size() && std::find(kLeading.begin(), kLeading.end(),
                                             joined.at(skip).unicode()) != kLeading.end()) {
        ++skip;
    }
    QString label = joined.mid(skip);
    if (label.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype sentenceEnd = label.indexOf(QLatin1StringView(". "));
    if (sentenceEnd >= 0) {
        const QString sentence = label.left(sentenceEnd);
        if (graphemeEnds(sentence, kShortestSentence).size() >= kShortestSentence) {
            label = sentence;
        }
    }
    const QList<qsizetype> ends = graphemeEnds(label, kLabelLength + 1);
    if (ends.size() <= kLabelLength) {
        return label;
    }
    const QString head = label.left(ends.at(kLabelLength - 1));
    const qsizetype lastSpace = head.lastIndexOf(u' ');
    return lastSpace >= 0 ? head.left(lastSpace) : head;
}

QStringList delegatedPrompts(const QList<ToolCall>& calls)
{
    QStringList keys;
    for (const ToolCall& call : calls) {
        if (call.name == u"WebFetch" || call.name == u"Agent" || call.name == u"Task") {
            continue;
        }
        for (const std::optional<QString>* field : {&call.prompt, &call.message, &call.task}) {
            if (!*field) {
                continue;
            }
            QString key = templateKey(trimmedOf(**field, isWhitespaceAndNewline));
            if (!key.isEmpty()) {
                keys.append(std::move(key));
            }
        }
    }
    return keys;
}

} // namespace quillmere::insights::ClaudeAutomation
