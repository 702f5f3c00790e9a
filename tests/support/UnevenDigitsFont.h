#pragma once

#include <QFont>
#include <QString>

namespace quillmere::testing {

// Makes the application's font, for the object's lifetime, one whose digits differ in width (the
// URW dingbats font, whose glyphs at "0" to "9" differ in width by up to 70 %), so that a figure
// set in digit cells can be told from one set as the font sets it: the fonts installed for
// ordinary text have digits of one width. Build the views after it. Restores the previous font
// afterwards. Main thread.
class UnevenDigitsFont {
public:
    UnevenDigitsFont();
    ~UnevenDigitsFont();
    UnevenDigitsFont(const UnevenDigitsFont&) = delete;
    UnevenDigitsFont& operator=(const UnevenDigitsFont&) = delete;

    // False where no such font is installed: the application font is then left as it was.
    bool isAvailable() const { return m_available; }

private:
    const QFont m_saved;
    bool m_available = false;
};

// The width of `font`'s widest digit, as wide as a digit cell is: worked out from the font's own
// widths, for a test to say where a figure's digits stand.
double widestDigit(const QFont& font);

// What a test that needs the font says when it skips.
inline const char* const kNoUnevenDigitsFont = "no font with digits of different widths installed";

} // namespace quillmere::testing
