#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::ui::settings {

// One searchable entry of the settings window: a whole pane ("page") or one setting in it.
struct SettingsSearchItem {
    QString id; // "page:<destination>" or "<destination>:<anchor>"
    QString title;
    QString page; // title of the pane that holds the entry
    QStringList keywords;
    std::optional<QString> anchor; // the row's anchor inside its pane; none for pages
    QString destination;
    bool isPage = false;
    QStringList options; // labels of the setting's choices

    bool operator==(const SettingsSearchItem&) const = default;
};

// Half-open character range [start, end) of a title.
struct SearchRange {
    int start = 0;
    int end = 0;

    bool operator==(const SearchRange&) const = default;
};

struct SettingsSearchResult {
    SettingsSearchItem item;
    double score = 0.0;
    QList<SearchRange> titleHighlights;   // sorted and merged
    std::optional<QString> matchedOption; // as the catalog lists it

    bool operator==(const SettingsSearchResult&) const = default;
};

// Ranks a query against prepared settings entries: titles first, then option labels, then the
// pane title and keywords, with a fuzzy second pass when the first finds nothing strong. Case
// and accents are ignored. A plain value; the prepared texts are made once, in the constructor.
class SettingsSearchIndex {
public:
    // One prepared text: normalised character for character, so positions match the source.
    struct Field {
        QString text;
        QList<bool> wordStarts;
        QString flat; // words joined by single spaces

        static Field prepare(const QString& source);
    };

    SettingsSearchIndex() = default;
    explicit SettingsSearchIndex(const QList<SettingsSearchItem>& items);

    // Every matching entry, best first; equal scores keep catalog order. Empty for a query
    // without letters or digits.
    QList<SettingsSearchResult> search(const QString& query) const;

    qsizetype size() const { return m_entries.size(); }

    // Lower case without accents, one character per input character; anything but a letter,
    // a digit or "%" becomes a space.
    static QString normalized(const QString& text);

private:
    struct Prepared {
        SettingsSearchItem item;
        Field title;
        QList<Field> options;
        QList<Field> hidden; // page title (settings only), then keywords
    };
    struct Pass;

    // `strong`: every matched word of the query matched well (no weak substring or fuzzy hit).
    std::optional<SettingsSearchResult> score(const Prepared& entry, const Pass& pass,
                                              bool* strong) const;
    QList<SettingsSearchResult> run(const Pass& pass, bool* anyStrong) const;

    QList<Prepared> m_entries;
};

} // namespace quillmere::ui::settings
