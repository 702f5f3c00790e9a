#pragma once

#include "ui/settings/providers/ProviderPaneParts.h"

#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace quillmere::ui::settings::testing {

// The texts of the buttons `root` shows, in the order they were made.
inline QStringList shownButtonTexts(const QWidget& root)
{
    QStringList texts;
    for (const QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&root)) {
            texts.append(button->text());
        }
    }
    return texts;
}

// The texts of the shown buttons that read red, as a destructive action's do.
inline QStringList redButtonTexts(const QWidget& root)
{
    QStringList texts;
    for (const QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&root) &&
            button->palette().color(QPalette::ButtonText) == ProviderPaneParts::red()) {
            texts.append(button->text());
        }
    }
    return texts;
}

} // namespace quillmere::ui::settings::testing
