// SummaryHtml: `dbupdate summary --html FILE`, the merged summary as one page
// a DBA opens in the morning: the totals, the targets that are not up to date
// first (with their failure line and the path of their log), a timeline of
// the night (each target from its start to its end, a lane per job slot of
// each summary, so a stalled target or a slow server shows), and every target
// in a table sorted by clicking a column's header.
//
// The page is self-contained: inline CSS, inline SVG and a small inline
// script, nothing loaded from anywhere; its Content-Security-Policy allows
// only the page's own style and script (by a nonce drawn for the page), so
// even text that slipped through would run nothing. Every text from a summary
// (target names and failure lines come from outside) is escaped. Targets of
// summaries written before their start, end and slot were recorded are in
// the tables and not on the timeline.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/commands/SummaryCommand.h"

namespace framework {

// & < > " ' as entities, control characters as escapeControls shows them.
std::string htmlEscaped(std::string_view text);

// The page; `nonce` lets its own style and script through the policy.
std::string summaryHtml(const MergedSummary& merged, const std::string& nonce);

// Writes the page with a fresh nonce to `file` (a new file owner-only).
// Raises FileError, also when `file` is one of the summaries read.
void writeSummaryHtml(const std::filesystem::path& file, const MergedSummary& merged);

}  // namespace framework
