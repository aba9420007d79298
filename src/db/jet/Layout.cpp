#include "db/jet/Layout.h"

namespace pelmora::jet {

namespace {

const Layout kJet3{
    .version = JetVersion::Jet3,
    .pageSize = 2048,
    .rowCount = 12,
    .counter = 16,
    .variableColumnCount = 23,
    .columnCount = 25,
    .realIndexCount = 31,
    .usedPages = 35,
    .firstRealIndex = 43,
    .realIndexSize = 8,
    .columnSize = 18,
    .columnNumber = 1,
    .columnVariableIndex = 3,
    .columnFlags = 13,
    .columnFixedOffset = 14,
    .columnLength = 16,
    .nameLengthSize = 1,
    .pageRowCount = 8,
    .pageRowTable = 10,
    .rowColumnCountSize = 1,
};

const Layout kJet4{
    .version = JetVersion::Jet4,
    .pageSize = 4096,
    .rowCount = 16,
    .counter = 20,
    .variableColumnCount = 43,
    .columnCount = 45,
    .realIndexCount = 51,
    .usedPages = 55,
    .firstRealIndex = 63,
    .realIndexSize = 12,
    .columnSize = 25,
    .columnNumber = 5,
    .columnVariableIndex = 7,
    .columnFlags = 15,
    .columnFixedOffset = 21,
    .columnLength = 23,
    .nameLengthSize = 2,
    .pageRowCount = 12,
    .pageRowTable = 14,
    .rowColumnCountSize = 2,
};

}  // namespace

const Layout& Layout::For(JetVersion version) { return version == JetVersion::Jet3 ? kJet3 : kJet4; }

}  // namespace pelmora::jet
