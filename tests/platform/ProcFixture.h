#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <unistd.h>

namespace quillmere::platform {

// A /proc folder written by hand: the boot time, and per process a stat line and, when given,
// an exe link and status or io files.
class ProcFixture {
public:
    static constexpr double kBootTime = 1'799'000'000;

    ProcFixture() { write(QStringLiteral("stat"), "cpu  1 2 3 4\nbtime 1799000000\n"); }

    QString root() const { return m_dir.path(); }

    static quint64 ticks(double seconds)
    {
        return static_cast<quint64>(seconds * static_cast<double>(::sysconf(_SC_CLK_TCK)));
    }

    // A process started at `startedAt`, with `cpuTicks` of user time and as many of its exited
    // children's.
    void addProcess(int pid, int parent, const QByteArray& name, base::Instant startedAt,
                    const QString& executable = {}, char state = 'S', quint64 cpuTicks = 0)
    {
        addProcessAtTicks(pid, parent, name,
                          ticks(startedAt - base::Instant::fromSecondsSince1970(kBootTime)),
                          executable, state, cpuTicks);
    }

    void addProcessAtTicks(int pid, int parent, const QByteArray& name, quint64 startTicks,
                           const QString& executable = {}, char state = 'S', quint64 cpuTicks = 0)
    {
        const QByteArray line = QByteArray::number(pid) + " (" + name + ") " + state + ' ' +
                                QByteArray::number(parent) + " 1 1 0 -1 0 0 0 0 0 " +
                                QByteArray::number(cpuTicks) + " 0 " +
                                QByteArray::number(cpuTicks) + " 0 20 0 1 0 " +
                                QByteArray::number(startTicks) + " 1000 100\n";
        write(QString::number(pid) + QStringLiteral("/stat"), line);
        if (!executable.isEmpty()) {
            QFile::remove(m_dir.filePath(QString::number(pid) + QStringLiteral("/exe")));
            QFile::link(executable, m_dir.filePath(QString::number(pid) + QStringLiteral("/exe")));
        }
    }

    void write(const QString& relative, const QByteArray& contents) const
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(contents);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace quillmere::platform
