#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace quillmere::platform {

// Collects the messages of one logging category while it lives. Main thread only; one at a
// time (the handler is process-wide).
class LogCapture {
public:
    explicit LogCapture(const char* category)
    {
        s_category = category;
        s_messages = {};
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& messages() const { return s_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArray(context.category) == s_category) {
            s_messages.append(message);
        }
    }

    static inline QByteArray s_category;
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

} // namespace quillmere::platform
