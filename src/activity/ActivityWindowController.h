#pragma once

#include "activity/ActivityView.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quillmere::activity {

// Keeps at most one activity window. show() brings it forward, or builds a fresh window and
// view and asks for an immediate import; closing it writes the store to disk (the one wait on
// the main thread) and drops the window, so the next show() starts again at "Year". The frame
// is kept under "QMActivityWindow". Main thread; the services outlive the controller.
class ActivityWindowController : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 880;
    static constexpr int kHeight = 620;
    static constexpr int kMinimumWidth = 720;
    static constexpr int kMinimumHeight = 480;
    static inline const QString kFrameKey = QStringLiteral("QMActivityWindow");

    explicit ActivityWindowController(ActivityView::Services services, QObject* parent = nullptr);
    ~ActivityWindowController() override;

    // Over the program's store, engine, preferences, desktop and clock.
    static ActivityWindowController& shared();

    void show();
    QWidget* window() const { return m_window; }
    ActivityView* view() const { return m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeWindow();
    void windowWillClose();

    ActivityView::Services m_services;
    QPointer<QWidget> m_window;
    QPointer<ActivityView> m_view;
};

} // namespace quillmere::activity
