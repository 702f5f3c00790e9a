#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace quillmere::app {

// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread (through a self-pipe), so
// the program can leave its event loop and write what it must. One per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False (and logged) when the handlers could not be installed.
    bool install();

Q_SIGNALS:
    void terminationRequested();

private:
    void readSignal();

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quillmere::app
