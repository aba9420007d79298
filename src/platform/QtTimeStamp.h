// The time stamp as Qt's locale data writes it: the POSIX build's form of
// LocalTimeStamp, for any locale (tests pin several).
#pragma once

#include <QLocale>

#include <string>

#include "platform/Platform.h"

namespace pelmora::platform {

// The locale's short date and long time (four-digit year, no time zone);
// the date alone at exactly midnight.
std::string LocaleTimeStamp(const LocalDateTime& moment, const QLocale& locale);

}  // namespace pelmora::platform
