#pragma once

#include "ui/onboarding/ReleaseNotes.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;

namespace quillmere::ui::onboarding {

// The what's-new window's content: the icon, "What's New" and a subtitle; the notes of each
// release in a scroll area as tall as the notes (at least 44, at most `maxBodyHeight`); and
// "Got it", which runs `onDismiss` and answers Return (the view never closes its window
// itself). Main thread.
class WhatsNewView : public QWidget {
    Q_OBJECT

public:
    WhatsNewView(QString subtitle, QList<WhatsNewSection> sections, bool showSectionHeaders,
                 std::function<void()> onDismiss, int windowWidth = 460, int maxBodyHeight = 520,
                 QWidget* parent = nullptr);

    // A note's row text, as rich text: a lead that is not empty in semibold, a space when text
    // follows, then the text; both escaped.
    static QString bulletText(const WhatsNewBullet& bullet);

    int notesAreaHeight() const;
    QPushButton* dismissButton() const { return m_dismiss; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Secondary texts and dividers take their colours from the window's palette, again
    // whenever the window's look changes (the appearance is applied after the view is built).
    void applyColors();
    QWidget* makeHeader(const QString& subtitle);
    QWidget* makeNotes(const QList<WhatsNewSection>& sections, bool showSectionHeaders);

    QList<QWidget*> m_secondary; // children, drawn in the secondary colour
    QList<QWidget*> m_dividers;  // children
    QScrollArea* m_scroll = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace quillmere::ui::onboarding
