#pragma once

namespace quillmere::app {
class AppViewModel;
}

namespace quillmere::widgets::publisher {

// Writes the widget payload on a timer. Only what the application core calls is here yet:
// start() publishes nothing. Main thread.
class WidgetSnapshotPublisher {
public:
    static WidgetSnapshotPublisher& shared()
    {
        static WidgetSnapshotPublisher publisher;
        return publisher;
    }

    void start(app::AppViewModel& /*model*/) {}
    // One publish pass; `force` skips the reload throttle. Publishes nothing yet.
    void publish(bool /*force*/) {}
};

} // namespace quillmere::widgets::publisher
