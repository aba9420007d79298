/*
 * Writes a local date and time as text in the manner of a named locale. Two locale names are
 * resolved to rows of the generated tables: the time locale gives the patterns and words, the
 * numeric locale the digits. Each pattern first passes through AdjustPattern, which widens short
 * years and drops zone fields, and then through WritePattern, which expands the remaining fields;
 * in the other order a zone letter would be copied out as text. The table lookups are binary
 * searches, so the tables must stay sorted by the keys they are searched with.
 */
#include "platform/LocaleStamp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace pelmora::platform {

namespace locale_tables {

// style is an index into kStyles. zeroDigit is the code point of the digit 0; AppendNumber adds 1
// to 9 to it for the others, so the ten digits must be consecutive.
struct LocaleEntry {
    std::uint16_t style;
    char32_t zeroDigit;
};
struct Code {
    // Room for four characters and the terminating null, which FindCode needs because it reads the
    // text as a C string.
    char text[5];
    std::uint16_t id;
};
// The locale a language and script resolve to, and the territories for
// which it differs (kExceptions[first, first + count), by territory).
struct Resolution {
    // Rows are ordered by language, then script; ResolveLocale searches on the pair.
    std::uint16_t language;
    std::uint16_t script;
    std::uint16_t locale;
    std::uint16_t first;
    std::uint16_t count;
};
// Within the range of one Resolution the entries must ascend by territory, since that range alone
// is searched.
struct TerritoryLocale {
    std::uint16_t territory;
    std::uint16_t locale;
};

}  // namespace locale_tables

}  // namespace pelmora::platform

#include "LocaleTables.inc"

namespace pelmora::platform {

namespace {

namespace tables = locale_tables;

// Encodes one code point as one to four bytes. For example, 0x0660 falls in the two-byte range:
// 0xC0 | 0x19 and 0x80 | 0x20 give D9 A0.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// value in the locale's digits, zero-padded to width.
void AppendNumber(std::string& out, int value, int width, char32_t zeroDigit) {
    // Digits are collected lowest first and written out backwards. With zeroDigit 0x0660, value 7
    // and width 2 give U+0660 U+0667.
    char digits[16];
    int count = 0;
    // Negating as unsigned keeps the smallest int well defined, whose magnitude doesn't fit in an
    // int.
    unsigned rest = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[count++] = char(rest % 10);
        rest /= 10;
    } while (rest != 0 && count < int(sizeof digits));
    if (value < 0) out += '-';
    for (int pad = count; pad < width; ++pad) AppendUtf8(out, zeroDigit);
    while (count > 0) AppendUtf8(out, zeroDigit + char32_t(digits[--count]));
}

// A quoted literal starting at pattern[at]: its text, and where it ends.
// Two quotes stand for one, inside a literal or outside.
std::size_t AppendQuoted(std::string& out, std::string_view pattern, std::size_t at) {
    // Steps over the opening quote; if that was the last character of the pattern, nothing is
    // added. As an example of both quote rules, 'o''clock' gives o'clock.
    ++at;
    if (at == pattern.size()) return at;
    if (pattern[at] == '\'') {
        out += '\'';
        return at + 1;
    }
    while (at < pattern.size()) {
        if (pattern[at] == '\'') {
            if (at + 1 < pattern.size() && pattern[at + 1] == '\'') {
                out += '\'';
                at += 2;
                continue;
            }
            return at + 1;
        }
        out += pattern[at++];
    }
    // A literal without a closing quote runs to the end of the pattern.
    return at;
}

// Whether an unquoted AM/PM field makes h a twelve-hour field.
bool HasAmPm(std::string_view pattern) {
    // Literals are skipped with the same routine that WritePattern uses to write them, so both
    // agree on where a literal ends; the text itself is thrown away.
    std::string ignored;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern[at] == '\'') {
            at = AppendQuoted(ignored, pattern, at);
            continue;
        }
        if (pattern[at] == 'a' || pattern[at] == 'A') return true;
        ++at;
    }
    return false;
}

// Monday 1 .. Sunday 7.
int DayOfWeek(int year, int month, int day) {
    // One offset per month. January and February count as part of the year before, which puts the
    // leap day at the end of the counted year. For 3 March 2024: 2024 + 506 - 20 + 5 + 2 + 3 =
    // 2520, which leaves 0 modulo 7, a Sunday, returned as 7.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) --year;
    const int sundayFirst = (year + year / 4 - year / 100 + year / 400 + offsets[(month - 1) % 12] + day) % 7;
    return sundayFirst == 0 ? 7 : sundayFirst;
}

// The white space Qt's QChar::isSpace knows, in UTF-8.
constexpr std::string_view kSpaces[] = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// The length of the space that text ends with (or starts with), 0 if none.
std::size_t TrailingSpace(std::string_view text) {
    // Finds one space per call, so AdjustPattern repeats the call until it gets 0. The length is
    // in bytes, which lets the caller cut a whole UTF-8 sequence.
    for (const std::string_view space : kSpaces)
        if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) return space.size();
    return 0;
}
std::size_t LeadingSpace(std::string_view text) {
    for (const std::string_view space : kSpaces)
        if (text.substr(0, space.size()) == space) return space.size();
    return 0;
}

// A two-digit year becomes four digits, as the user's general date format
// writes it, and a time-zone field goes, with the space (or parentheses)
// that set it apart: the stamp is local time and names no zone.
std::string AdjustPattern(std::string_view pattern) {
    std::string out;
    bool quoted = false;
    const std::size_t size = pattern.size();
    for (std::size_t i = 0; i < size;) {
        const char c = pattern[i];
        // A doubled quote flips the flag twice and so leaves it as it was, which is right both
        // inside a literal and outside.
        if (c == '\'') quoted = !quoted;
        // Fields are ASCII letters; any other byte is copied as it is.
        if (quoted || c == '\'' || static_cast<unsigned char>(c) >= 0x80) {
            out += c;
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < size && pattern[i + run] == c) ++run;
        // Exactly two letters: a run of four is already long and is copied below.
        if (c == 'y' && run == 2) {
            out += "yyyy";
        } else if (c == 't') {
            // The opening parenthesis is already in the output and the closing one still ahead, so
            // one is popped and the other added to the run. "HH:mm:ss (t)" becomes "HH:mm:ss" once
            // the space before it is cut too.
            if (!out.empty() && out.back() == '(' && i + run < size && pattern[i + run] == ')') {
                out.pop_back();
                ++run;
            }
            while (const std::size_t space = TrailingSpace(out)) out.resize(out.size() - space);
            // With nothing before the zone, the space after it would be left at the front, so it
            // is skipped as well: "t HH:mm" becomes "HH:mm".
            if (out.empty()) {
                while (const std::size_t space = LeadingSpace(pattern.substr(i + run))) run += space;
            }
        } else {
            out.append(pattern.substr(i, run));
        }
        i += run;
    }
    return out;
}

// Needs entries in ascending byte order of their text. The match is exact, letter case included;
// null when the code is absent.
template <typename Entry, std::size_t N>
const Entry* FindCode(const Entry (&entries)[N], std::string_view code) {
    const auto found =
        std::lower_bound(std::begin(entries), std::end(entries), code,
                         [](const Entry& entry, std::string_view key) { return std::string_view(entry.text) < key; });
    return found != std::end(entries) && std::string_view(found->text) == code ? found : nullptr;
}

// ASCII alone, whatever C locale the process has set, which std::isalnum would depend on.
bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The locale a name resolves to (index into kLocales; 0 is C). Names are
// read as Qt reads them: language, then a script or territory, then a
// territory, separated by '_' '-' '.' or '@', anything after ignored; a
// name that does not start with a known language is the C locale.
std::size_t ResolveLocale(std::string_view name) {
    if (name == "C") return 0;
    std::string_view tags[3];
    int state = 0;  // 0 language, 1 script or territory, 2 territory, 3 done
    while (!name.empty() && state < 3) {
        const std::size_t end = std::min(name.find_first_of("_-.@"), name.size());
        const std::string_view tag = name.substr(0, end);
        // An empty or malformed tag ends the reading but keeps the tags found so far: "de__DE"
        // resolves as plain "de".
        if (tag.empty() || !std::all_of(tag.begin(), tag.end(), IsLetterOrDigit)) break;
        const bool separated = end < name.size();
        name.remove_prefix(separated ? end + 1 : end);
        if (state == 0) {
            // This also sends names such as "C.UTF-8" and "POSIX" to the C locale, as their first
            // tags have one and five letters.
            if (tag.size() != 2 && tag.size() != 3) return 0;
            tags[0] = tag;
            state = separated ? 1 : 3;
        } else if (state == 1 && tag.size() == 4 && FindCode(tables::kScripts, tag)) {
            tags[1] = tag;
            state = separated ? 2 : 3;
        } else {
            // A tag that is no known script is taken as the territory and ends the loop, so in
            // "en_US.UTF-8" the encoding isn't looked at.
            tags[2] = tag;
            state = 3;
        }
    }
    // No language was read: the name is empty, or its first tag is empty or malformed.
    if (state == 0) return 0;

    // Languages are looked up in lower case and territories in upper case; a script has to match
    // as spelled.
    auto folded = [](std::string_view tag, bool upper) {
        std::string out(tag);
        for (char& c : out) {
            if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
        return out;
    };
    const tables::Code* language = FindCode(tables::kLanguages, folded(tags[0], false));
    if (!language) return 0;
    // 0 means that the name gives no script. The result of FindCode can be dereferenced because
    // tags[1] is set only after the same lookup succeeded.
    const unsigned script = tags[1].empty() ? 0 : FindCode(tables::kScripts, tags[1])->id;
    // An unknown territory, or a tag of another length, gives null and leaves the choice to
    // language and script.
    const tables::Code* territory =
        tags[2].size() == 2 || tags[2].size() == 3 ? FindCode(tables::kTerritories, folded(tags[2], true)) : nullptr;

    // Finds the row for the language and exactly this script, or null.
    auto row = [&](unsigned wanted) -> const tables::Resolution* {
        const auto found = std::lower_bound(
            std::begin(tables::kResolutions), std::end(tables::kResolutions), std::pair{language->id, wanted},
            [](const tables::Resolution& entry, std::pair<unsigned, unsigned> key) {
                return std::pair<unsigned, unsigned>{entry.language, entry.script} < key;
            });
        return found != std::end(tables::kResolutions) && found->language == language->id && found->script == wanted
                   ? &*found
                   : nullptr;
    };
    const tables::Resolution* resolution = row(script);
    // A script without a row of its own shares the language's kOtherScript row; without that one
    // too, the name falls back to C.
    if (!resolution) resolution = row(tables::kOtherScript);
    if (!resolution) return 0;
    // Only territories that differ from the row's default locale are listed. With a count of 0 the
    // range is empty, found equals last, and the default is returned.
    if (territory) {
        const tables::TerritoryLocale* first = tables::kExceptions + resolution->first;
        const tables::TerritoryLocale* last = first + resolution->count;
        const auto found =
            std::lower_bound(first, last, territory->id,
                             [](const tables::TerritoryLocale& entry, unsigned key) { return entry.territory < key; });
        if (found != last && found->territory == territory->id) return found->locale;
    }
    return resolution->locale;
}

}  // namespace

// Takes the pattern one run of equal characters at a time. A branch may lower repeat to the
// letters its field can use, and the rest is read as a new field: "HHH" at nine o'clock writes 09,
// then 9.
std::string WritePattern(std::string_view pattern, PatternPart part, const LocalDateTime& moment,
                         const StampTexts& texts, char32_t zeroDigit) {
    std::string out;
    const bool date = part == PatternPart::kDate;
    // Settled before the loop, because h usually stands ahead of the AM/PM field that changes its
    // meaning.
    const bool twelveHours = !date && HasAmPm(pattern);
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            i = AppendQuoted(out, pattern, i);
            continue;
        }
        std::size_t repeat = 1;
        while (i + repeat < pattern.size() && pattern[i + repeat] == c) ++repeat;
        auto number = [&](int value, std::size_t most) {
            repeat = std::min(repeat, most);
            AppendNumber(out, value, int(repeat), zeroDigit);
        };
        // A number, or with three or four letters a short or long name.
        auto numberOrName = [&](int value, const char* const* names, int count, int which) {
            repeat = std::min<std::size_t>(repeat, 4);
            if (repeat <= 2) {
                AppendNumber(out, value, int(repeat), zeroDigit);
            } else if (names && which >= 1 && which <= count) {
                // names holds all the short names followed by all the long ones, while which
                // counts from 1. For March, MMM reads names[2] and MMMM names[12 + 3 - 1], which
                // is names[14].
                out += names[(repeat == 3 ? 0 : count) + which - 1];
            }
        };
        if (date && c == 'y' && repeat >= 2) {
            if (repeat >= 4) {
                repeat = 4;
                AppendNumber(out, moment.year, moment.year < 0 ? 5 : 4, zeroDigit);
            } else {
                // Three letters are read as yy and a single y, and a single y is copied as text.
                repeat = 2;
                AppendNumber(out, moment.year % 100, 2, zeroDigit);
            }
        } else if (date && c == 'y') {
            out += c;
        } else if (date && c == 'M') {
            numberOrName(moment.month, texts.months, 12, moment.month);
        } else if (date && c == 'd') {
            numberOrName(moment.day, texts.days, 7, DayOfWeek(moment.year, moment.month, moment.day));
        } else if (!date && c == 'h') {
            int hour = moment.hour;
            // Hour 0 becomes 12, 12 stays, and 13 becomes 1.
            if (twelveHours) hour = hour > 12 ? hour - 12 : hour == 0 ? 12 : hour;
            number(hour, 2);
        } else if (!date && c == 'H') {
            number(moment.hour, 2);
        } else if (!date && c == 'm') {
            number(moment.minute, 2);
        } else if (!date && c == 's') {
            number(moment.second, 2);
        } else if (!date && (c == 'a' || c == 'A')) {
            // AP and A upper case, ap and a lower case, Ap and aP as the
            // locale has it.
            const bool pair = i + 1 < pattern.size() && (pattern[i + 1] == 'p' || pattern[i + 1] == 'P');
            // Replaces the counted run, which covers equal letters only and so misses the p of a
            // pair.
            repeat = pair ? 2 : 1;
            const bool morning = moment.hour < 12;
            if (pair && (c == 'a') != (pattern[i + 1] == 'p'))
                out += morning ? texts.am : texts.pm;
            else if (c == 'a')
                out += morning ? texts.amLower : texts.pmLower;
            else
                out += morning ? texts.amUpper : texts.pmUpper;
        } else if (!date && c == 'z') {
            // Three or more letters take three digits, fewer take one letter at a time. A single z
            // drops up to two trailing zeros: 120 ms gives 12, 5 ms gives 005, and 0 ms gives 0.
            repeat = repeat >= 3 ? 3 : 1;
            std::string digits;
            AppendNumber(digits, moment.millisecond, 3, zeroDigit);
            // The zero digit may be several bytes long, so it is compared and cut as a whole
            // sequence.
            std::string zero;
            AppendUtf8(zero, zeroDigit);
            // One z keeps only the digits that matter.
            for (int trailing = 0; repeat == 1 && trailing < 2 && digits.size() > zero.size() &&
                                   digits.compare(digits.size() - zero.size(), zero.size(), zero) == 0;
                 ++trailing)
                digits.resize(digits.size() - zero.size());
            out += digits;
        } else {
            // Separators and letters that aren't fields of this part pass through unchanged.
            out.append(repeat, c);
        }
        i += repeat;
    }
    return out;
}

std::string StyleTimeStamp(const LocalDateTime& moment, const StampStyle& style, char32_t zeroDigit) {
    std::string stamp =
        WritePattern(AdjustPattern(style.datePattern), PatternPart::kDate, moment, style.texts, zeroDigit);
    // At 00:00:00 the stamp is the date alone, whatever the milliseconds.
    if (moment.hour != 0 || moment.minute != 0 || moment.second != 0) {
        stamp += ' ';
        stamp += WritePattern(AdjustPattern(style.timePattern), PatternPart::kTime, moment, style.texts, zeroDigit);
    }
    // Newer locale data puts a narrow no-break space before AM/PM; the log
    // keeps the plain space that single-byte text has always had there.
    const std::string_view narrowSpace = "\xE2\x80\xAF";
    std::string plain;
    for (std::size_t at = 0; at < stamp.size();) {
        // Done on the finished stamp, so it covers spaces from the pattern and from the locale's
        // words alike.
        if (std::string_view(stamp).substr(at, narrowSpace.size()) == narrowSpace) {
            plain += ' ';
            at += narrowSpace.size();
        } else {
            plain += stamp[at++];
        }
    }
    return plain;
}

std::string LocaleTimeStamp(const LocalDateTime& moment, std::string_view timeLocale, std::string_view numericLocale) {
    // An unknown name resolves to index 0, the C locale, so there is a row to read in either case.
    const tables::LocaleEntry& time = tables::kLocales[ResolveLocale(timeLocale)];
    const tables::LocaleEntry& numeric = tables::kLocales[ResolveLocale(numericLocale)];
    return StyleTimeStamp(moment, tables::kStyles[time.style], numeric.zeroDigit);
}

}  // namespace pelmora::platform
