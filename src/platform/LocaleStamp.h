// The POSIX build's time stamp: the locale's patterns, names and digits as
// Qt's locale data has them, taken from Qt at build time (LocaleTables.inc)
// so that the programs need no toolkit at run time; locale names are
// resolved and patterns written as Qt does, which the window's own texts
// and the tests compare against.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace pelmora::platform {

// What a pattern needs from its locale besides the pattern (UTF-8).
struct StampTexts {
    const char* am;  // as the locale writes it
    const char* pm;
    const char* amUpper;
    const char* pmUpper;
    const char* amLower;
    const char* pmLower;
    // 12 short then 12 long month names; null when no pattern names a month.
    const char* const* months;
    // 7 short then 7 long day names, Monday first; null when none is named.
    const char* const* days;
};

// A locale's short date and long time patterns, as Qt writes them.
struct StampStyle {
    const char* datePattern;
    const char* timePattern;
    StampTexts texts;
};

// The pattern's fields written for moment, Qt's way: date fields only, or
// time fields only, as toString(QDate) and toString(QTime) do; numbers in
// the digits that start at zeroDigit.
enum class PatternPart { kDate, kTime };
std::string WritePattern(std::string_view pattern, PatternPart part, const LocalDateTime& moment,
                         const StampTexts& texts, char32_t zeroDigit);

// The stamp from a style: the four-digit year, no time zone, the date alone
// at midnight, a plain space where the data has a narrow no-break space.
std::string StyleTimeStamp(const LocalDateTime& moment, const StampStyle& style, char32_t zeroDigit);

// The stamp under the named locales (as in LC_TIME and LC_NUMERIC): the
// time locale gives patterns, names and AM/PM texts, the numeric locale the
// digits, as QLocale::system() does.
std::string LocaleTimeStamp(const LocalDateTime& moment, std::string_view timeLocale, std::string_view numericLocale);

}  // namespace pelmora::platform
