// Times the engine on the one job the program gives it: open a database, walk
// the catalog and take the maximum of the first AutoNumber column of every
// user table. Prints one line per table and the elapsed time.
//   bench_engine <file.mdb> [password]
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "db/Catalog.h"
#include "db/Connection.h"
#include "core/Error.h"
#include "core/WorkerPool.h"
#include "platform/Processors.h"
#include "db/jet/Database.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_engine <file.mdb> [password]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        // The helpers the programs have.
        pelmora::WorkerPool pool(pelmora::platform::ProgramWorkers());
        auto connection = pelmora::OpenJet(argv[1], argc == 3 ? argv[2] : "", pelmora::adModeRead,
                                           pelmora::platform::SystemFileSystem(), pool);

        pelmora::Catalog catalog;
        catalog.SetActiveConnection(connection);
        pelmora::jet::Database& engine = catalog.Database();
        for (const pelmora::jet::CatalogObject& object : engine.Objects()) {
            if (object.TypeText() != "TABLE") continue;
            pelmora::jet::LoadedTable table = engine.ReadTable(object.definitionPage);
            // As in the seed pass: only the first AutoNumber column counts,
            // and only when it is a long integer (not a GUID).
            const pelmora::jet::ColumnDefinition* column = table.definition->FirstAutoNumber();
            if (column == nullptr || column->type != pelmora::jet::kInt32) continue;
            const std::optional<std::int32_t> max = engine.ColumnMax(table, *column);
            std::printf("%s\t%s\t%s\n", object.name.c_str(), column->name.c_str(),
                        max ? std::to_string(*max).c_str() : "null");
        }
    } catch (const pelmora::Error& e) {
        std::fprintf(stderr, "bench_engine: Error %d: %s\n", e.Number(), e.Description().c_str());
        return 1;
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "bench_engine: %.1f ms\n", elapsed.count());
    return 0;
}
