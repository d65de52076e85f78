// ChildReport: what a child of `run --targets` tells its parent beside its
// update log, through a pipe the parent hands it (kFleetReportVariable names
// the descriptor): the log's lines that say what the database did (the
// versions, each build begun, the failure's first line, the closing line),
// and the outputs it could not write. A pipe needs no disk, so the parent
// learns what an update did when the log could not be written (a full disk),
// and that the outputs cannot be written.
//
// Lines as UpdateLog writes them (time, kind, text, tab separated), kind
// "outputs" for an output that could not be written completely. Written
// without waiting: a full pipe loses the line rather than stopping the update.
#pragma once

#include <string>
#include <string_view>

namespace framework {

inline constexpr const char* kFleetReportVariable = "DBUPDATE_FLEET_REPORT";

// Takes the descriptor named by kFleetReportVariable (and the variable out of
// the environment); without it, reportToParent does nothing.
void openChildReport();

// Passes a line of the update log (format's output) on when its kind is one
// the parent reads; `kind` "outputs" always.
void reportToParent(std::string_view kind, std::string_view line);

}  // namespace framework
