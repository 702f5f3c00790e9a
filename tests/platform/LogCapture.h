#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace quillmere::platform {

// Collects the messages of one logging category (of every category when `category` is null),
// with their levels, while it lives. Main thread only; one at a time (the handler is
// process-wide).
class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString message;
    };

    explicit LogCapture(const char* category)
    {
        s_category = category;
        s_messages = {};
        s_entries = {};
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& messages() const { return s_messages; }
    const QList<Entry>& entries() const { return s_entries; }
    // The level of the first message that reads `message`; nullopt when none does.
    std::optional<QtMsgType> typeOf(const QString& message) const
    {
        for (const Entry& entry : s_entries) {
            if (entry.message == message) {
                return entry.type;
            }
        }
        return std::nullopt;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_category.isNull() ||
            (context.category && QByteArray(context.category) == s_category)) {
            s_messages.append(message);
            s_entries.append({type, message});
        }
    }

    static inline QByteArray s_category;
    static inline QStringList s_messages;
    static inline QList<Entry> s_entries;
    QtMessageHandler m_previous;
};

} // namespace quillmere::platform
