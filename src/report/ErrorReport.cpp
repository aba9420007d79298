#include "report/ErrorReport.h"

namespace pelmora {

// "occured" is the text users know; keep it.
std::string ErrorReport(std::int32_t number, const std::string& description) {
    return "An error has occured\r\nError Number: " + std::to_string(number) + "\r\nError Description :" +
           description;
}

std::string UnhandledErrorMessage(std::int32_t number, const std::string& description) {
    return "Run-time error '" + std::to_string(number) + "':\r\n\r\n" + description;
}

}  // namespace pelmora
