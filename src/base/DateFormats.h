#pragma once

#include <QString>

class QLocale;

namespace quillmere::base {

// The locale's abbreviated date pattern for QLocale::toString ("MMM d, yyyy" in the United
// States, "d. MMM yyyy" in Germany). Qt has no medium date style: this is the locale's long
// pattern without its weekday and with abbreviated month names. Any thread.
QString abbreviatedDateFormat(const QLocale& locale);

// The same made from one long pattern: the weekday field ("dddd", "ddd") goes with the commas
// and blanks that join it to the rest, and a full month name ("MMMM") becomes an abbreviated
// one ("MMM"). Quoted text is kept as it is.
QString abbreviatedDatePattern(const QString& longPattern);

} // namespace quillmere::base
