#pragma once

#include <QLocale>
#include <QString>

namespace quillmere::testing {

// Makes the locale named `name` ("en_US") the default for the object's lifetime, as a user of
// that locale has it, whatever the machine running the tests is set to; restores the default
// before it afterwards. Main thread.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name)
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
    }
    ~DefaultLocale() { QLocale::setDefault(m_before); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    const QLocale m_before;
};

} // namespace quillmere::testing
