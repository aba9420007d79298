// Prints the time stamp for 2024-03-05 14:07:09 as Qt writes it under the
// locale this process was started with (QLocale::system()).
#include <cstdio>

#include "QtStamp.h"

int main() {
    std::fputs(pelmora::test::QtTimeStamp({2024, 3, 5, 14, 7, 9}, QLocale::system()).c_str(), stdout);
    return 0;
}
