#include "framework/TraceWriter.h"

#include <stdexcept>

#include "framework/VariantJson.h"

namespace framework {

TraceWriter::TraceWriter(const std::filesystem::path& file, suite::CallLog& log)
    : out_(file, std::ios::binary | std::ios::trunc) {
  if (!out_) throw std::runtime_error(file.string() + ": cannot be written");
  subscription_ = log.subscribe([this](const suite::CallRecord& r) { finished(r); });
}

std::string TraceWriter::line(const suite::CallRecord& r) {
  nlohmann::ordered_json j;
  j["seq"] = r.sequence;
  j["depth"] = r.depth;
  if (r.event) j["event"] = true;
  j["object"] = r.object;
  j["operation"] = r.operation;
  nlohmann::ordered_json args = nlohmann::ordered_json::array();
  for (const auto& a : r.arguments) args.push_back(variantToJson(a));
  j["arguments"] = std::move(args);
  if (r.error) {
    j["error"] = {{"number", r.error->number},
                  {"source", r.error->source},
                  {"description", r.error->description}};
  } else if (!r.event) {
    j["result"] = variantToJson(r.result);
  }
  // Texts from a database may hold bytes that are no UTF-8; they are replaced, not fatal.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void TraceWriter::finished(const suite::CallRecord& record) {
  pending_.emplace(record.sequence, line(record));
  // A record is written once every record that started before it has finished.
  for (auto it = pending_.begin(); it != pending_.end() && it->first == nextSequence_;
       it = pending_.erase(it), ++nextSequence_)
    out_ << it->second << '\n';
}

void TraceWriter::flush() {
  for (const auto& [seq, text] : pending_) out_ << text << '\n';
  pending_.clear();
  out_.flush();
}

}  // namespace framework
