#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

namespace quillmere::system {
class SymbolView;
}

namespace quillmere::ui::settings {

// The top band of one provider in the order editor: a drag handle, a pill with the tool's code,
// the tool's name with an account count from two accounts on, and the row's own controls at the
// trailing end. Draws what it is given. Main thread.
class ProviderOrderRowHeader : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QString prefix;
        QString name;
        std::optional<QColor> tagFill;
        std::optional<QColor> tagLabel;
        int accountCount = 0;
        bool isDragging = false;
    };

    // `trailing` becomes the header's child, drawn unchanged.
    ProviderOrderRowHeader(Look look, QWidget* trailing, QWidget* parent = nullptr);

    // "3 accounts" from two accounts on, else empty.
    static QString accountBadgeText(int accountCount);
    system::SymbolView* handle() const { return m_handle; }

private:
    system::SymbolView* m_handle = nullptr; // child
};

} // namespace quillmere::ui::settings
