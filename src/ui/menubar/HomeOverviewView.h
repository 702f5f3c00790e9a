#pragma once

#include <QWidget>

namespace quillmere::app {
class AppViewModel;
}
namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::menubar {

// The overview of every tool at once: one card per menu-bar tool with its reading and, on a
// right click, its provider menu. Built from the model when made; the host
// makes it again on changes. Main thread; `model` and `preferences` outlive it.
class HomeOverviewView : public QWidget {
    Q_OBJECT

public:
    HomeOverviewView(app::AppViewModel& model, base::Preferences& preferences, bool inPinnedWindow,
                     QWidget* parent = nullptr);
};

} // namespace quillmere::ui::menubar
