/*
 * Carries a signal from handler context into the Qt event loop: onSignal() writes a byte to a
 * non-blocking pipe, a QSocketNotifier watches the read end, and readSignal() drains it and emits
 * terminationRequested. The write end is file-level because a signal handler gets no object
 * pointer.
 */
#include "app/TerminationSignals.h"

#include <QLoggingCategory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace {

int g_writeFd = -1; // written only by the signal handler after install()

void onSignal(int number)
{
    // write() may change errno, and the handler can interrupt code that has yet to read its own.
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    // Only async-signal-safe calls here; a full pipe means a wake-up is already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals()
{
    // Still -1 when install() never got a pipe.
    if (m_fds[0] >= 0) {
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            ::signal(number, SIG_DFL);
        }
        g_writeFd = -1;
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
}

bool TerminationSignals::install()
{
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "Cannot watch for termination signals:" << qt_error_string(errno);
        return false;
    }
    // Set before the handlers go in, so the first signal already finds the pipe.
    g_writeFd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(number, &action, nullptr);
    }
    return true;
}

void TerminationSignals::readSignal()
{
    // Bytes left behind would wake the notifier again; signals that arrive together are reported
    // once.
    char buffer[16];
    while (::read(m_fds[0], buffer, sizeof buffer) > 0) {
    }
    Q_EMIT terminationRequested();
}

} // namespace quillmere::app
