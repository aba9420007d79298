#include "platform/Platform.h"
#include "platform/LocaleStamp.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "QtStamp.h"
#include "support/Spawn.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace pelmora {
namespace {

// The folder this test program was built into, as the build knows it.
const fs::path kBuildFolder = PELMORA_TEST_PROGRAM_DIR;

TEST(Platform, ProgramFolderIsTheExecutablesFolderWhateverTheCurrentFolder) {
    test::TempDir elsewhere;
    test::ScopedCurrentDir inElsewhere(elsewhere.path());
    EXPECT_TRUE(fs::equivalent(platform::CurrentFolder(), elsewhere.path()));

    EXPECT_TRUE(fs::equivalent(platform::ProgramFolder(), kBuildFolder)) << platform::ProgramFolder();
    {
        int argc = 1;
        char name[] = "report_tests";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        EXPECT_TRUE(fs::equivalent(platform::ProgramFolder(), kBuildFolder)) << platform::ProgramFolder();
    }

    platform::SetProgramFolderForTesting(elsewhere.path());
    EXPECT_EQ(platform::ProgramFolder(), elsewhere.path());
    platform::SetProgramFolderForTesting({});
    EXPECT_TRUE(fs::equivalent(platform::ProgramFolder(), kBuildFolder));
}

// The stamp follows the locale's own patterns; only the year is widened and
// the time zone left out, quoted literals and field order kept.
TEST(LocaleTimeStamp, FollowsTheLocalesPatterns) {
    const platform::LocalDateTime moment{2024, 3, 5, 14, 7, 9};
    const struct {
        const char* locale;
        const char* stamp;
    } cases[] = {
        {"en_US", "3/5/2024 2:07:09 PM"},
        {"en_US.UTF-8", "3/5/2024 2:07:09 PM"},
        {"en_GB", "05/03/2024 14:07:09"},
        {"de_DE", "05.03.2024 14:07:09"},
        {"zh_CN", "2024/3/5 14:07:09"},  // zone in front of the time
        {"ja_JP", "2024/03/05 14\xE6\x99\x82" "07\xE5\x88\x86" "09\xE7\xA7\x92"},
        {"bg_BG", "5.03.2024 \xD0\xB3. 14:07:09 \xD1\x87."},  // quoted literals
        {"fa_IR", "\xDB\xB2\xDB\xB0\xDB\xB2\xDB\xB4/\xDB\xB3/\xDB\xB5 \xDB\xB1\xDB\xB4:\xDB\xB0\xDB\xB7:\xDB\xB0\xDB\xB9"},  // digits, (zone)
        {"C", "5 Mar 2024 14:07:09"},
        {"POSIX", "5 Mar 2024 14:07:09"},
        {"xx_YY", "5 Mar 2024 14:07:09"},  // no such language: C
        {"de", "05.03.2024 14:07:09"},      // the language's own territory
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(platform::LocaleTimeStamp(moment, c.locale, c.locale), c.stamp);
    }
    EXPECT_EQ(platform::LocaleTimeStamp({2024, 3, 5, 0, 0, 0}, "en_US", "en_US"), "3/5/2024");
    EXPECT_EQ(platform::LocaleTimeStamp({2024, 3, 5, 0, 0, 1}, "en_US", "en_US"), "3/5/2024 12:00:01 AM");
}

// Moments that reach every month, both halves of the day, the hours where a
// twelve-hour clock turns, single and double digits, and midnight.
const platform::LocalDateTime kMoments[] = {
    {2024, 3, 5, 14, 7, 9},    {2024, 12, 31, 23, 59, 59}, {2009, 1, 2, 3, 4, 5},   {1999, 10, 10, 0, 0, 1},
    {2000, 7, 20, 12, 0, 0},   {2024, 2, 29, 0, 0, 0},     {2031, 11, 9, 11, 30, 45}, {2024, 6, 15, 12, 59, 9},
    {2024, 8, 1, 0, 30, 0},    {2010, 4, 30, 13, 5, 50},   {2099, 9, 19, 20, 10, 10}, {2024, 5, 17, 9, 8, 7},
};

// Every locale Qt has, under the names people give it (with a code set or
// modifier, either separator, any case, with its script, the short form),
// and names Qt reads in its own way: the stamp is Qt's, character for
// character.
TEST(LocaleTimeStamp, WritesWhatQtWritesForEveryLocale) {
    std::vector<std::string> names = {"", "C", "c", "POSIX", "C.UTF-8", "en_US_POSIX", "x", "toolong", "_DE", "de_",
                                      "de__DE", "de_DE_xyz", "123", "en_150", "es_419", "sr@latin", "sr_RS@latin",
                                      "zh_Hant_TW", "zh_TW", "zh_Hans", "uz_Arab", "uz_Cyrl_UZ", "pa_PK", "pa_Arab_PK",
                                      "en_Latn_GB.UTF-8", "de.UTF-8", "no_NO", "nb", "tl_PH", "sh", "iw_IL", "in_ID",
                                      "ji", "ger_DE", "deu_DE", "de-Latn-DE", "de_Latn", "de_Cyrl_DE", "en_ZZ",
                                      "en_Zzzz", "EN_us", "De_dE", "sr_Cyrl", "sr_latn", "en_\xC3\xA9", "en US"};
    for (const QLocale& locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString name = locale.name();
        const QString full = QLocale::languageToCode(locale.language()) + u'_' + QLocale::scriptToCode(locale.script()) +
                             u'_' + QLocale::territoryToCode(locale.territory());
        for (const QString& variant : {name, name + QStringLiteral(".UTF-8"), name + QStringLiteral("@euro"), QString(name).replace(u'_', u'-'),
                                       name.toUpper(), name.toLower(), locale.bcp47Name(), full, full.toLower()})
            names.push_back(variant.toStdString());
    }
    std::ifstream supported("/usr/share/i18n/SUPPORTED");
    for (std::string line; std::getline(supported, line);) names.push_back(line.substr(0, line.find(' ')));

    for (const std::string& name : names) {
        const QLocale locale(QString::fromLatin1(name));
        for (const platform::LocalDateTime& moment : kMoments)
            ASSERT_EQ(platform::LocaleTimeStamp(moment, name, name), test::QtTimeStamp(moment, locale))
                << "locale name '" << name << "' at " << moment.hour << ':' << moment.minute;
    }
}

// Every language Qt knows with every territory, and with every script, so
// that a name resolves to the locale Qt picks however it was put together.
TEST(LocaleTimeStamp, ResolvesEveryLanguageTerritoryAndScriptAsQtDoes) {
    const platform::LocalDateTime moment{2024, 3, 5, 14, 7, 9};
    for (int language = QLocale::C + 1; language <= QLocale::LastLanguage; ++language) {
        const QString code = QLocale::languageToCode(QLocale::Language(language));
        if (code.isEmpty()) continue;
        std::vector<QString> names;
        for (int territory = 1; territory <= QLocale::LastTerritory; ++territory)
            names.push_back(code + u'_' + QLocale::territoryToCode(QLocale::Territory(territory)));
        for (int script = 1; script <= QLocale::LastScript; ++script) {
            names.push_back(code + u'_' + QLocale::scriptToCode(QLocale::Script(script)));
            names.push_back(code + u'_' + QLocale::scriptToCode(QLocale::Script(script)) + QStringLiteral("_US"));
        }
        for (const QString& name : names) {
            const std::string text = name.toStdString();
            ASSERT_EQ(platform::LocaleTimeStamp(moment, text, text), test::QtTimeStamp(moment, QLocale(name)))
                << "locale name '" << text << "'";
        }
    }
}

// Fields the locales' patterns do not use today are written as Qt writes
// them too: names of months and days, milliseconds, AM/PM in either case,
// quotes, letters that are no field.
TEST(LocaleTimeStamp, WritesEveryFieldAsQtDoes) {
    const char* const datePatterns[] = {"d dd ddd dddd M MM MMM MMMM yy yyyy y yyy yyyyy", "dddd, d. MMMM yyyy 'h''s' '' x",
                                        "'unclosed"};
    const char* const timePatterns[] = {"h hh H HH m mm s ss z zz zzz", "a ap A AP Ap aP", "hh:mm AP", "h 'o''clock' d M y", "H:m:s.z"};
    const QTime times[] = {QTime(0, 5, 9, 7), QTime(12, 30, 0, 120), QTime(23, 59, 59, 999), QTime(9, 0, 1, 0)};
    for (const char* name : {"en_US", "C", "ar_EG", "fr_FR", "ko_KR", "el_GR", "ne_NP"}) {
        SCOPED_TRACE(name);
        const QLocale locale(QString::fromLatin1(name));
        std::vector<std::string> storage;
        for (const QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat})
            for (int month = 1; month <= 12; ++month) storage.push_back(locale.monthName(month, format).toStdString());
        for (const QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat})
            for (int day = 1; day <= 7; ++day) storage.push_back(locale.dayName(day, format).toStdString());
        std::vector<const char*> months, days;
        for (int i = 0; i < 24; ++i) months.push_back(storage[i].c_str());
        for (int i = 24; i < 38; ++i) days.push_back(storage[i].c_str());
        const std::string am = locale.amText().toStdString(), pm = locale.pmText().toStdString();
        const std::string amUpper = locale.amText().toUpper().toStdString(), pmUpper = locale.pmText().toUpper().toStdString();
        const std::string amLower = locale.amText().toLower().toStdString(), pmLower = locale.pmText().toLower().toStdString();
        const platform::StampTexts texts{am.c_str(), pm.c_str(), amUpper.c_str(), pmUpper.c_str(), amLower.c_str(), pmLower.c_str(), months.data(), days.data()};
        const char32_t zero = locale.zeroDigit().toUcs4().front();
        for (const platform::LocalDateTime& moment : kMoments)
            for (const char* pattern : datePatterns)
                EXPECT_EQ(platform::WritePattern(pattern, platform::PatternPart::kDate, moment, texts, zero),
                          locale.toString(QDate(moment.year, moment.month, moment.day), QString::fromUtf8(pattern)).toStdString())
                    << pattern;
        for (const QTime& time : times) {
            const platform::LocalDateTime moment{2024, 3, 5, time.hour(), time.minute(), time.second(), time.msec()};
            for (const char* pattern : timePatterns)
                EXPECT_EQ(platform::WritePattern(pattern, platform::PatternPart::kTime, moment, texts, zero),
                          locale.toString(time, QString::fromUtf8(pattern)).toStdString())
                    << pattern;
        }
    }
}

// A child started with exactly env, its standard output.
std::string OutputOf(const char* program, const std::vector<std::string>& env) {
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const test::Child child = test::SpawnWithPipe(program, {}, envp.data());
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = ::read(child.out, buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(got));
    ::close(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return out;
}

// Sets the locale variables for one scope, and puts them back.
class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const std::vector<std::string>& env) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        for (const std::string& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
    }
    ~ScopedLocaleEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::optional<std::string>> saved_;
};

// The locale comes from the environment as Qt's system locale takes it:
// LC_ALL over the category's own variable over LANG, empty values skipped,
// the time's variable for patterns and names, the numbers' for digits, the
// messages' and LANGUAGE for nothing.
TEST(LocalTimeStamp, ReadsTheLocaleFromTheEnvironmentAsQtDoes) {
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"LANG=de_DE.UTF-8"},
        {"LANG=ar_EG.UTF-8"},
        {"LANG=en_US.UTF-8", "LC_NUMERIC=ar_EG.UTF-8"},
        {"LANG=en_US.UTF-8", "LC_TIME=ar_EG.UTF-8"},
        {"LANG=ar_EG.UTF-8", "LC_TIME=en_US.UTF-8"},
        {"LANG=en_US.UTF-8", "LC_MESSAGES=fa_IR.UTF-8", "LANGUAGE=fa"},
        {"LANG=de_DE", "LC_TIME=ko_KR", "LC_ALL=fa_IR"},
        {"LANG=ko_KR", "LC_TIME=", "LC_ALL="},
        {"LANG=", "LC_TIME=ja_JP"},
        {"LC_NUMERIC=ne_NP"},
    };
    for (const auto& env : environments) {
        std::string shown;
        for (const std::string& entry : env) shown += entry + ' ';
        SCOPED_TRACE(shown);
        const std::string qt = OutputOf(PELMORA_QT_STAMP_PROGRAM, env);
        ScopedLocaleEnvironment scope(env);
        EXPECT_EQ(platform::LocalTimeStamp({2024, 3, 5, 14, 7, 9}), qt);
    }
}

}  // namespace
}  // namespace pelmora
