// Times the engine on the one job the program gives it: open a database, walk
// the catalog and take the maximum of the first AutoNumber column of every
// user table. Prints one line per table and the elapsed time.
//   bench_engine <file.mdb> [password]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "db/Catalog.h"
#include "db/Connection.h"
#include "core/Error.h"
#include "db/Recordset.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_engine <file.mdb> [password]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        auto connection = pelmora::OpenJet(argv[1], argc == 3 ? argv[2] : "", pelmora::adModeRead);

        pelmora::Catalog catalog;
        catalog.SetActiveConnection(connection);
        for (auto& table : catalog.Tables()) {
            if (table->Type() != "TABLE") continue;
            for (auto& column : table->Columns()) {
                if (!column.Properties().Item("Autoincrement").Value().ToBoolean()) continue;
                // As in the seed pass: only the first AutoNumber column counts,
                // and only when it is a long integer (not a GUID).
                if (column.Type() != pelmora::adInteger) break;
                pelmora::Recordset rs;
                rs.Open("Select max(" + pelmora::BracketName(column.Name()) + ") as sIDMax from " + pelmora::BracketName(table->Name()),
                        *connection, -1, -1, -1);
                const pelmora::Variant max = rs.Fields().Item(0).Value();
                std::printf("%s\t%s\t%s\n", table->Name().c_str(), column.Name().c_str(),
                            max.IsNull() ? "null" : max.ToText().c_str());
                break;  // the first AutoNumber column is the one that counts
            }
        }
    } catch (const pelmora::Error& e) {
        std::fprintf(stderr, "bench_engine: Error %d: %s\n", e.Number(), e.Description().c_str());
        return 1;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "bench_engine: %.1f ms\n", elapsed.count());
    return 0;
}
