/*
 * Pins, character for character, the two texts made from an error's number and description: the
 * report and the message for an unhandled error. One table feeds both functions, so each row shows
 * the two results for the same input.
 */
#include "report/ErrorReport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace pelmora {
namespace {

struct ErrorCase {
    std::int32_t number;
    std::string description;
    std::string report;
    std::string unhandled;
};

TEST(ErrorReport, WritesNumberAndDescriptionExactly) {
    // The smallest int32 has no positive counterpart, so code that negates before writing digits
    // would overflow on it.
    const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const ErrorCase cases[] = {
        {3024, "Could not find file 'Orders.mdb'.",
         "An error has occured\r\nError Number: 3024\r\nError Description :Could not find file 'Orders.mdb'.",
         "Run-time error '3024':\r\n\r\nCould not find file 'Orders.mdb'."},
        {-2147217843, "Not a valid password.",
         "An error has occured\r\nError Number: -2147217843\r\nError Description :Not a valid password.",
         "Run-time error '-2147217843':\r\n\r\nNot a valid password."},
        {kMin, "x", "An error has occured\r\nError Number: -2147483648\r\nError Description :x",
         "Run-time error '-2147483648':\r\n\r\nx"},
        {0, "", "An error has occured\r\nError Number: 0\r\nError Description :", "Run-time error '0':\r\n\r\n"},
        {3343, "Unrecognized database format.\r\n",
         "An error has occured\r\nError Number: 3343\r\nError Description :Unrecognized database format.\r\n",
         "Run-time error '3343':\r\n\r\nUnrecognized database format.\r\n"},
    };
    // An empty description leaves the fixed text standing alone, and line ends in a description
    // are passed on untrimmed.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ErrorReport(c.number, c.description), c.report);
        EXPECT_EQ(UnhandledErrorMessage(c.number, c.description), c.unhandled);
    }
}

}  // namespace
}  // namespace pelmora
