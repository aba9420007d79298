#include "cli/FileSinks.h"

#include <nlohmann/json.hpp>

namespace pelmora::cli {

namespace {

// Keys in the order written: "file" and "event" lead every line.
using json = nlohmann::ordered_json;

// Names are the user's and the file's: bytes that are not UTF-8 become
// U+FFFD rather than an exception or an invalid line.
std::string JsonLine(const json& object) {
    // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
    // the added newline is the one that ends the record. The false leaves non-ASCII characters as
    // UTF-8.
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
}

// true, false, or null when the file may or may not hold it: a reader that
// tests for true alone still never takes an unknown seed for a written one.
json SeedWritten(CounterWrite written) {
    if (written == CounterWrite::Unknown) return nullptr;
    return written == CounterWrite::Written;
}

const char* SeedState(CounterWrite written) {
    switch (written) {
    case CounterWrite::Written: return "seed written";
    case CounterWrite::Unknown: return "seed may have been written";
    case CounterWrite::NotWritten: break;
    }
    return "seed not written";
}

}  // namespace

std::string FailedTablePrefix(const Failure& failure) {
    if (!failure.table) return {};
    return "table " + *failure.table + " (" + SeedState(failure.counterWritten) + "): ";
}

// Has no newline, because the run log takes the same text; OnStart adds its own.
std::string VerifyingLine(const std::string& file, bool dryRun) {
    return "Verifying database " + file + (dryRun ? " (dry run: nothing is written)" : "");
}

std::string FileLine(const std::string& file, const std::string& text) {
    return "pelmora-check: " + file + ": " + text;
}

std::string NoteLine(const std::string& file, const std::string& text) { return FileLine(file, "note: " + text); }

void TextSink::Print(const std::string& line) { output_.Out(index_, TerminalText(line + '\n')); }

void TextSink::OnStart(bool dryRun) {
    if (!quiet_) Print(VerifyingLine(file_, dryRun));
}

void TextSink::OnLinks(const LinkedDatabase& linked, const std::optional<Error>& unreachable) {
    // A note, not an error: a quiet run leaves it out.
    if (quiet_) return;
    // The paths come from the file: Err spells out their control characters,
    // so that none can forge a line.
    std::string line = NoteLine(file_, std::to_string(linked.tables) +
                                           (linked.tables == 1 ? " table is" : " tables are") + " linked to " +
                                           LinkedDatabaseName(linked, true));
    if (linked.path && *linked.path != linked.stored) line += " (" + *linked.path + ")";
    if (unreachable) {
        line += ", not reachable from here: error " + std::to_string(unreachable->Number()) + ": " +
                unreachable->Description();
        if (!unreachable->Detail().empty()) line += " (" + unreachable->Detail() + ")";
    } else {
        line += ", reachable";
    }
    output_.Err(index_, line + '\n');
}

void TextSink::OnRepair(const Repair& repair) {
    // Without the file's first line, a quiet run's repair line names its
    // file itself, so that lines of many files can be told apart.
    const std::string prefix = quiet_ ? file_ + ": " : std::string();
    Print(prefix + RepairLine(repair));
}

void TextSink::OnSummary(const Summary& summary) {
    if (!quiet_) Print(SummaryLine(summary));
}

void TextSink::OnFailure(const Failure& failure) {
    std::string line = FileLine(file_, FailedTablePrefix(failure) + "error " + std::to_string(failure.number) + ": " +
                                           failure.description);
    if (!failure.detail.empty()) line += " (" + failure.detail + ")";
    output_.Err(index_, line + '\n');
}

void JsonSink::OnStart(bool dryRun) {
    if (!quiet_) output_.Out(index_, JsonLine({{"file", file_}, {"event", "start"}, {"dry_run", dryRun}}));
}

void JsonSink::OnLinks(const LinkedDatabase& linked, const std::optional<Error>& unreachable) {
    if (quiet_) return;
    json object = {{"file", file_},
                   {"event", "links"},
                   {"database", linked.damage ? json(nullptr) : json(linked.stored)},
                   {"path", linked.path ? json(*linked.path) : json(nullptr)},
                   {"tables", linked.tables},
                   {"reachable", !unreachable}};
    if (unreachable) {
        object["number"] = unreachable->Number();
        object["description"] = unreachable->Description();
        object["detail"] = unreachable->Detail();
    }
    output_.Out(index_, JsonLine(object));
}

void JsonSink::OnRepair(const Repair& repair) {
    output_.Out(index_, JsonLine({{"file", file_},
                                  {"event", "repair"},
                                  {"table", repair.table},
                                  {"column", repair.column},
                                  {"old_seed", repair.oldSeed},
                                  {"new_seed", repair.newSeed},
                                  {"written", repair.written}}));
}

void JsonSink::OnSummary(const Summary& summary) {
    if (quiet_) return;
    output_.Out(index_, JsonLine({{"file", file_},
                                  {"event", "summary"},
                                  {"repaired", summary.count},
                                  {"written", summary.written}}));
}

void JsonSink::OnFailure(const Failure& failure) {
    // "detail" is always there, "" when the error says no more, so that a
    // reader need not test for it.
    json object = {{"file", file_},
                   {"event", "error"},
                   {"number", failure.number},
                   {"description", failure.description},
                   {"detail", failure.detail}};
    if (failure.table) {
        object["table"] = *failure.table;
        object["seed_written"] = SeedWritten(failure.counterWritten);
    }
    output_.Out(index_, JsonLine(object));
}

std::unique_ptr<FileSink> MakeFileSink(bool json, bool quiet, OrderedOutput& output, std::size_t index,
                                       const std::string& file) {
    if (json) return std::make_unique<JsonSink>(output, index, file, quiet);
    return std::make_unique<TextSink>(output, index, file, quiet);
}

std::string JsonEndLine(const RunTotals& totals, double seconds, const char* interruptedBy) {
    // "file" leads every line; the end is no one file's.
    json object = {{"file", nullptr},
                   {"event", "end"},
                   {"checked", totals.checked},
                   {"repaired", totals.repaired},
                   {"tables_repaired", totals.tables},
                   {"needing_repair", totals.needing},
                   {"failed", totals.failed},
                   {"healthy", totals.healthy},
                   {"interrupted", totals.interrupted},
                   {"not_checked", totals.notChecked},
                   {"interrupted_by", interruptedBy != nullptr ? json(interruptedBy) : json(nullptr)},
                   {"duration", seconds},
                   {"exit_status", totals.status}};
    return JsonLine(object);
}

}  // namespace pelmora::cli
