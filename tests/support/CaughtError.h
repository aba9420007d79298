// The pelmora::Error a piece of test code is expected to raise, returned so
// the test can look at its number, description and detail.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/Error.h"

namespace pelmora::test {

// The error `work` raises; fails the test when it raises none.
inline Error CaughtError(const std::function<void()>& work) {
    try {
        work();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "no pelmora::Error was raised";
    return Error(0, "");
}

}  // namespace pelmora::test
