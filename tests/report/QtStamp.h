// The time stamp as Qt itself writes it, for comparison: the locale's short
// date and long time with Qt's own formatting, the year widened and the
// time zone left out by rewriting Qt's pattern.
#pragma once

#include <QDate>
#include <QLocale>
#include <QTime>

#include <string>

#include "platform/Platform.h"

namespace pelmora::test {

inline QString WidenedWithoutZone(const QString& pattern) {
    QString out;
    bool quoted = false;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = pattern[i];
        if (c == u'\'') quoted = !quoted;
        if (quoted || c == u'\'') {
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < size && pattern[i + run] == c) ++run;
        if (c == u'y' && run == 2) {
            out += u"yyyy";
        } else if (c == u't') {
            if (out.endsWith(u'(') && i + run < size && pattern[i + run] == u')') {
                out.chop(1);
                ++run;
            }
            while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
            if (out.isEmpty()) {
                while (i + run < size && pattern[i + run].isSpace()) ++run;
            }
        } else {
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

inline std::string QtTimeStamp(const platform::LocalDateTime& moment, const QLocale& locale) {
    QString stamp = locale.toString(QDate(moment.year, moment.month, moment.day),
                                    WidenedWithoutZone(locale.dateFormat(QLocale::ShortFormat)));
    if (moment.hour != 0 || moment.minute != 0 || moment.second != 0) {
        stamp += u' ' + locale.toString(QTime(moment.hour, moment.minute, moment.second),
                                        WidenedWithoutZone(locale.timeFormat(QLocale::LongFormat)));
    }
    stamp.replace(QChar(0x202F), u' ');
    return stamp.toStdString();
}

}  // namespace pelmora::test
