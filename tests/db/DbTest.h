// Helpers for the engine's tests: open a database the way callers do, and
// catch an expected pelmora::Error to look at its number and description.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/WorkerPool.h"
#include "db/Catalog.h"
#include "db/Connection.h"
#include "core/Error.h"
#include "db/Recordset.h"
#include "platform/PathText.h"
#include "support/CaughtError.h"

namespace pelmora::test {

// The workers the engine's tests give it, as a program gives it its own:
// enough for every kind of helper to run beside the test's thread.
inline WorkerPool& TestWorkers() {
    static WorkerPool workers(3);
    return workers;
}

// The tests name databases by path; the engine takes the path's text in
// UTF-8, which on Windows is not the path's own (UTF-16) form.
inline std::shared_ptr<Connection> OpenJet(const std::filesystem::path& dataSource, const std::string& password = "",
                                           std::int32_t mode = adModeUnknown) {
    return pelmora::OpenJet(platform::PathText(dataSource), password, mode, platform::SystemFileSystem(),
                            TestWorkers());
}

inline Variant ColumnMax(Connection& connection, const std::string& column, const std::string& table) {
    Recordset recordset;
    recordset.Open("Select max([" + column + "]) as sIDMax from [" + table + "]", connection, -1, -1, -1);
    return recordset.Fields().Item(0).Value();
}

inline Table& FindTable(Catalog& catalog, const std::string& name) {
    for (auto& table : catalog.Tables())
        if (table->Name() == name) return *table;
    throw std::runtime_error("no table " + name);
}

inline Column& FindColumn(Table& table, const std::string& name) {
    for (auto& column : table.Columns())
        if (column.Name() == name) return column;
    throw std::runtime_error("no column " + name);
}

}  // namespace pelmora::test
