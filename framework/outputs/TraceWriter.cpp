#include "framework/outputs/TraceWriter.h"

#include <chrono>
#include <cstdio>

#include "framework/inputs/VariantJson.h"
#include "framework/outputs/UpdateLog.h"

namespace framework {

TraceWriter::TraceWriter(std::ostream& out, suite::CallLog& log) : out_(out) {
  log.setRecordTimes(true);
  subscription_ = log.subscribe([this](const suite::CallRecord& r) { finished(r); });
}

namespace {

// As localTimeText(time, 'T', 6, true) writes it.
void appendStart(std::string& out, std::chrono::system_clock::time_point time, TraceWriter::StartStamp& stamp) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  const long long second = micros / 1000000;
  if (!stamp.known || stamp.second != second) {
    stamp.text = localTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(second)), 'T', 0, true);
    stamp.second = second;
    stamp.known = true;
  }
  constexpr std::size_t kZone = 6;  // "+01:00"
  out.append(stamp.text, 0, stamp.text.size() - kZone);
  char fraction[24];
  const int n = std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros % 1000000));
  out.append(fraction, static_cast<std::size_t>(n));
  out.append(stamp.text, stamp.text.size() - kZone, kZone);
}

}  // namespace

void TraceWriter::appendLine(std::string& out, const suite::CallRecord& r, StartStamp* stamp) {
  out.append("{\"seq\":").append(std::to_string(r.sequence));
  out.append(",\"depth\":").append(std::to_string(r.depth));
  if (r.started) {
    out.append(",\"start\":\"");
    if (stamp)
      appendStart(out, *r.started, *stamp);
    else
      out.append(localTimeText(*r.started, 'T', 6, true));
    char ms[32];
    std::snprintf(ms, sizeof ms, "\",\"ms\":%.3f", r.seconds * 1000.0);
    out.append(ms);
  }
  if (r.event) out.append(",\"event\":true");
  out.append(",\"object\":");
  appendJsonString(out, r.object);
  out.append(",\"operation\":");
  appendJsonString(out, r.operation);
  out.append(",\"arguments\":[");
  for (std::size_t i = 0; i < r.arguments.size(); ++i) {
    if (i) out += ',';
    appendVariantJson(out, r.arguments[i]);
  }
  out += ']';
  if (r.error) {
    out.append(",\"error\":{\"number\":").append(std::to_string(r.error->number));
    out.append(",\"source\":");
    appendJsonString(out, r.error->source);
    out.append(",\"description\":");
    appendJsonString(out, r.error->description);
    out += '}';
  } else if (!r.event) {
    out.append(",\"result\":");
    appendVariantJson(out, r.result);
  }
  out += '}';
}

std::string TraceWriter::line(const suite::CallRecord& record) {
  std::string text;
  appendLine(text, record);
  return text;
}

void TraceWriter::finished(const suite::CallRecord& record) {
  if (record.sequence != nextSequence_) {
    // An inner call finished before the one that started earlier: wait for it.
    std::string text;
    appendLine(text, record, &stamp_);
    pending_.emplace(record.sequence, std::move(text));
    return;
  }
  text_.clear();
  appendLine(text_, record, &stamp_);
  text_ += '\n';
  ++nextSequence_;
  // Records that finished before this one and started after it follow it.
  for (auto it = pending_.begin(); it != pending_.end() && it->first == nextSequence_;
       it = pending_.erase(it), ++nextSequence_)
    text_.append(it->second) += '\n';
  out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
}

void TraceWriter::flush() {
  for (const auto& [seq, text] : pending_) out_ << text << '\n';
  pending_.clear();
  out_.flush();
}

}  // namespace framework
