#pragma once

#include <QString>
#include <QStringList>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::settings {

// One stored setting of the settings window: its key and default. Reading never repairs the
// store: an absent key, a value of another type, a number that is not finite or outside the
// setting's range, and a text that is none of its raw values all read as the default.
struct BoolSetting {
    const char* key;
    bool fallback;

    QString name() const { return QString::fromLatin1(key); }
    bool read(const base::Preferences& preferences) const;
    void write(base::Preferences& preferences, bool value) const;
};

struct IntSetting {
    const char* key;
    qint64 fallback;
    qint64 minimum;
    qint64 maximum;

    QString name() const { return QString::fromLatin1(key); }
    qint64 read(const base::Preferences& preferences) const;
    void write(base::Preferences& preferences, qint64 value) const;
};

struct DoubleSetting {
    const char* key;
    double fallback;
    double minimum;
    double maximum;

    QString name() const { return QString::fromLatin1(key); }
    double read(const base::Preferences& preferences) const;
    void write(base::Preferences& preferences, double value) const;
};

struct TextSetting {
    const char* key;
    const char* fallback;

    QString name() const { return QString::fromLatin1(key); }
    // The stored text as it stands (the default when absent or not a text).
    QString read(const base::Preferences& preferences) const;
    // The stored text when it is one of `raws`, else the default.
    QString readOneOf(const base::Preferences& preferences, const QStringList& raws) const;
    void write(base::Preferences& preferences, const QString& value) const;
};

} // namespace quillmere::ui::settings
