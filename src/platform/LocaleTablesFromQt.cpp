// Build tool: writes Qt's locale data for the time stamp as C++ tables
// (LocaleTables.inc), so that the programs format the stamp as Qt does
// without loading Qt. Everything is asked of Qt's public API: the locale
// that a name resolves to is found by asking Qt for every language, script
// and territory it can parse, so the tables hold Qt's answers, not a copy of
// its rules. A finding that breaks what the tables assume stops the build.
#include <QLocale>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "LocaleTablesFromQt: %s\n", what.c_str());
    std::exit(1);
}

// A C++ string literal for UTF-8 text; octal escapes cannot run on into
// the characters after them.
std::string Literal(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F || byte == '?') {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Whether an unquoted run of at least three of letter is in pattern.
bool NamesField(const QString& pattern, QChar letter) {
    bool quoted = false;
    int run = 0;
    for (const QChar c : pattern) {
        if (c == u'\'') quoted = !quoted;
        run = (!quoted && c == letter) ? run + 1 : 0;
        if (run >= 3) return true;
    }
    return false;
}

const char* const kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Every code of two or three letters and digits, in any case.
template <typename Visit>
void EveryCode(Visit visit) {
    const int size = 62;
    for (int a = 0; a < size; ++a) {
        for (int b = 0; b < size; ++b) {
            const char two[] = {kAlphabet[a], kAlphabet[b]};
            visit(QString::fromLatin1(two, 2));
            for (int c = 0; c < size; ++c) {
                const char three[] = {kAlphabet[a], kAlphabet[b], kAlphabet[c]};
                visit(QString::fromLatin1(three, 3));
            }
        }
    }
}

using Triple = std::tuple<int, int, int>;

Triple TripleOf(const QLocale& locale) {
    return {int(locale.language()), int(locale.script()), int(locale.territory())};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) Fail("usage: LocaleTablesFromQt OUTPUT");

    // The locales; the C locale first, as the answer for what Qt cannot parse.
    std::vector<QLocale> locales{QLocale::c()};
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
        if (locale.language() != QLocale::C) locales.push_back(locale);
    std::map<Triple, int> indexOf;
    for (size_t i = 0; i < locales.size(); ++i)
        if (!indexOf.emplace(TripleOf(locales[i]), int(i)).second)
            Fail("two locales with the same language, script and territory");
    auto index = [&](const QLocale& locale) {
        const auto found = indexOf.find(TripleOf(locale));
        if (found == indexOf.end()) Fail("a name resolved to a locale not in the list: " + locale.name().toStdString());
        return found->second;
    };

    // Codes as Qt reads them; the tables keep one case, so Qt must ignore it.
    std::map<std::string, int> languages;
    std::map<std::string, int> territories;
    EveryCode([&](const QString& code) {
        const QLocale::Language language = QLocale::codeToLanguage(code);
        if (language != QLocale::AnyLanguage && language != QLocale::C) {
            if (QLocale::codeToLanguage(code.toLower()) != language)
                Fail("language code read with its case: " + code.toStdString());
            languages[code.toLower().toStdString()] = language;
        }
        const QLocale::Territory territory = QLocale::codeToTerritory(code);
        if (territory != QLocale::AnyTerritory) {
            if (QLocale::codeToTerritory(code.toUpper()) != territory)
                Fail("territory code read with its case: " + code.toStdString());
            territories[code.toUpper().toStdString()] = territory;
        }
    });
    std::map<std::string, int> scripts;
    for (int script = 1; script <= QLocale::LastScript; ++script) {
        const QString code = QLocale::scriptToCode(QLocale::Script(script));
        if (code.size() != 4) Fail("a script code not of four letters");
        scripts[code.toStdString()] = script;
    }

    // Which locale each language, script and territory resolves to. A script
    // none of the language's locales is written in resolves as every other
    // such script does (checked with two of them), so one row stands for all.
    const int kOtherScript = 0xFFFF;
    struct Row {
        int language;
        int script;
        int locale;
        std::vector<std::pair<int, int>> exceptions;
    };
    std::vector<Row> rows;
    std::set<int> reachable;
    for (const auto& [code, language] : languages) reachable.insert(language);
    auto resolveRow = [&](int language, int script, int asScript) {
        Row row{language,
                script,
                index(QLocale(QLocale::Language(language), QLocale::Script(asScript), QLocale::AnyTerritory)),
                {}};
        for (int territory = 1; territory <= QLocale::LastTerritory; ++territory) {
            const int locale =
                index(QLocale(QLocale::Language(language), QLocale::Script(asScript), QLocale::Territory(territory)));
            if (locale != row.locale) row.exceptions.emplace_back(territory, locale);
        }
        return row;
    };
    for (const int language : reachable) {
        std::set<int> written;
        for (const QLocale& locale : locales)
            if (locale.language() == language) written.insert(locale.script());
        rows.push_back(resolveRow(language, 0, 0));
        for (const int script : written) rows.push_back(resolveRow(language, script, script));
        std::vector<int> others;
        for (int script = 1; script <= QLocale::LastScript && others.size() < 2; ++script)
            if (!written.count(script)) others.push_back(script);
        if (others.size() < 2) Fail("no script left for the other-script row");
        Row other = resolveRow(language, kOtherScript, others[0]);
        const Row second = resolveRow(language, kOtherScript, others[1]);
        if (other.locale != second.locale || other.exceptions != second.exceptions)
            Fail("two unused scripts resolve differently for language " + std::to_string(language));
        rows.push_back(std::move(other));
    }

    // Each locale's style, shared where two locales write the stamp alike.
    std::vector<std::string> styles;
    std::map<std::string, int> styleIndex;
    std::vector<std::string> nameLists;
    std::vector<std::pair<int, unsigned>> localeEntries;
    for (const QLocale& locale : locales) {
        const QString date = locale.dateFormat(QLocale::ShortFormat);
        const QString time = locale.timeFormat(QLocale::LongFormat);
        // The short then the long names, as a table of their own when the
        // date pattern writes them.
        auto names = [&](QChar field, int count, auto name) -> std::string {
            if (!NamesField(date, field)) return "nullptr";
            std::string list = "{";
            for (const QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat})
                for (int which = 1; which <= count; ++which) list += Literal(name(which, format)) + ", ";
            nameLists.push_back(list + "}");
            return "kNames" + std::to_string(nameLists.size() - 1);
        };
        const std::string months = names(u'M', 12, [&](int month, QLocale::FormatType format) { return locale.monthName(month, format); });
        const std::string days = names(u'd', 7, [&](int day, QLocale::FormatType format) { return locale.dayName(day, format); });
        const std::string style = "{" + Literal(date) + ", " + Literal(time) + ", {" + Literal(locale.amText()) + ", " +
                                  Literal(locale.pmText()) + ", " + Literal(locale.amText().toUpper()) + ", " +
                                  Literal(locale.pmText().toUpper()) + ", " + Literal(locale.amText().toLower()) +
                                  ", " + Literal(locale.pmText().toLower()) + ", " + months + ", " + days + "}}";
        auto [found, added] = styleIndex.emplace(style, int(styles.size()));
        if (added) styles.push_back(style);
        const QString zero = locale.zeroDigit();
        if (zero.isEmpty() || zero.size() > 2) Fail("a zero digit of neither one nor two UTF-16 units");
        localeEntries.emplace_back(found->second, zero.toUcs4().front());
    }

    std::ofstream out(argv[1], std::ios::binary);
    out << "// Written by LocaleTablesFromQt from Qt " << qVersion() << "'s locale data; not to be edited.\n";
    out << "namespace pelmora::platform::locale_tables {\n\n";
    for (size_t i = 0; i < nameLists.size(); ++i)
        out << "const char* const kNames" << i << "[] = " << nameLists[i] << ";\n";
    out << "\nconst StampStyle kStyles[] = {\n";
    for (const std::string& style : styles) out << "    " << style << ",\n";
    out << "};\n\nconst LocaleEntry kLocales[] = {\n";
    for (const auto& [style, zero] : localeEntries)
        out << "    {" << style << ", 0x" << std::hex << zero << std::dec << "},\n";
    out << "};\n\nconst Code kLanguages[] = {\n";
    for (const auto& [code, id] : languages) out << "    {\"" << code << "\", " << id << "},\n";
    out << "};\n\nconst Code kScripts[] = {\n";
    for (const auto& [code, id] : scripts) out << "    {\"" << code << "\", " << id << "},\n";
    out << "};\n\nconst Code kTerritories[] = {\n";
    for (const auto& [code, id] : territories) out << "    {\"" << code << "\", " << id << "},\n";
    out << "};\n\nconstexpr unsigned kOtherScript = " << kOtherScript << ";\n\nconst Resolution kResolutions[] = {\n";
    std::vector<std::pair<int, int>> exceptions;
    for (const Row& row : rows) {
        out << "    {" << row.language << ", " << row.script << ", " << row.locale << ", " << exceptions.size() << ", "
            << row.exceptions.size() << "},\n";
        exceptions.insert(exceptions.end(), row.exceptions.begin(), row.exceptions.end());
    }
    out << "};\n\nconst TerritoryLocale kExceptions[] = {\n";
    for (const auto& [territory, locale] : exceptions) out << "    {" << territory << ", " << locale << "},\n";
    out << "};\n\n}  // namespace pelmora::platform::locale_tables\n";
    out.close();
    if (!out) Fail(std::string("could not write ") + argv[1]);
    return 0;
}
