#include "framework/outputs/CheckReport.h"

#include <nlohmann/json.hpp>

#include "framework/outputs/RunOutputs.h"

namespace framework {

namespace {

using dbu::script::Severity;

std::string jsonString(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CheckReport::CheckReport(ScriptOutput& out, Format format, std::set<dbu::script::FindingKind> ignored)
    : out_(out), format_(format), ignoredKinds_(std::move(ignored)) {
  if (format_ == Format::Json) out_.put("{\n  \"diagnostics\": [");
}

void CheckReport::add(std::string_view script, const dbu::script::Finding& f) {
  if (ignoredKinds_.contains(f.kind)) {
    ++ignored_;
    return;
  }
  const auto& kind = dbu::script::kindInfo(f.kind);
  ++counts_[static_cast<int>(kind.severity)];
  const std::string_view severity = dbu::script::severityName(kind.severity);
  if (format_ == Format::Text) {
    out_.put(script);
    out_.put(":");
    out_.put(std::to_string(f.line));
    out_.put(":");
    out_.put(std::to_string(f.column));
    out_.put(": ");
    out_.put(severity);
    out_.put(": ");
    out_.put(f.what);
    out_.put(" [");
    out_.put(kind.name);
    out_.put("]\n");
  } else {
    if (script != script_ || shown_ == 0) {
      script_ = script;
      scriptJson_ = jsonString(script);
    }
    out_.put(shown_ == 0 ? "\n    {\"file\": " : ",\n    {\"file\": ");
    out_.put(scriptJson_);
    out_.put(", \"line\": ");
    out_.put(std::to_string(f.line));
    out_.put(", \"column\": ");
    out_.put(std::to_string(f.column));
    out_.put(", \"severity\": \"");
    out_.put(severity);
    out_.put("\", \"kind\": \"");
    out_.put(kind.name);
    out_.put("\", \"message\": ");
    out_.putJsonString(f.what, ScriptEncoding::Utf8);
    out_.put(", \"occurrences\": ");
    out_.put(std::to_string(f.occurrences));
    out_.put(", \"lastLine\": ");
    out_.put(std::to_string(f.lastLine));
    out_.put("}");
  }
  ++shown_;
}

void CheckReport::finish() {
  const std::size_t errors = count(Severity::Error), warnings = count(Severity::Warning),
                    notes = count(Severity::Note);
  if (format_ == Format::Json) {
    out_.put(shown_ == 0 ? "],\n" : "\n  ],\n");
    out_.put("  \"scripts\": " + std::to_string(scripts_) + ",\n");
    out_.put("  \"errors\": " + std::to_string(errors) + ",\n");
    out_.put("  \"warnings\": " + std::to_string(warnings) + ",\n");
    out_.put("  \"notes\": " + std::to_string(notes) + ",\n");
    out_.put("  \"ignored\": " + std::to_string(ignored_) + "\n}\n");
    return;
  }
  std::string line = counted(scripts_, "script", "scripts") + " checked: ";
  if (shown_ == 0)
    line += "nothing to report";
  else
    line += counted(errors, "error", "errors") + ", " + counted(warnings, "warning", "warnings") + ", " +
            counted(notes, "note", "notes");
  if (ignored_ > 0) line += " (" + std::to_string(ignored_) + " ignored)";
  out_.put(line);
  out_.put("\n");
}

}  // namespace framework
