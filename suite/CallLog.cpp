#include "suite/CallLog.h"

#include <array>
#include <cstdio>

#include "automation/Dispatch.h"
#include "automation/Text.h"

namespace suite {

namespace {

// One line per record: line breaks and tabs show as \r, \n and \t. Runs
// without any of them (most of a statement) are appended whole.
void appendQuoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && c != '\r' && c != '\n' && c != '\t') continue;
    out.append(text, from, i - from);
    from = i + 1;
    switch (c) {
      case '"': out += "\"\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += "\\t"; break;
    }
  }
  out.append(text, from, text.size() - from);
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

std::string dateText(automation::OleDate date) {
  automation::DateParts p = automation::splitOleDate(date);
  char buf[40];
  std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d %02d:%02d:%02d#", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  return buf;
}

std::string arrayText(const automation::VariantArray& array) {
  std::string out;
  if (array.dimensions() == 1) {
    out = "(";
    for (std::size_t i = 0; i < array.count(1); ++i) {
      if (i) out += ", ";
      out += describeValue(array.at(static_cast<std::int64_t>(i)));
    }
    return out + ")";
  }
  out = "{";
  for (std::size_t row = 0; row < array.count(2); ++row) {
    out += row ? ", (" : "(";
    for (std::size_t col = 0; col < array.count(1); ++col) {
      if (col) out += ", ";
      out += describeValue(
          array.at(static_cast<std::int64_t>(col), static_cast<std::int64_t>(row)));
    }
    out += ")";
  }
  return out + "}";
}

// What a log keeps of an object: its type name, not the object.
class RecordedObject : public automation::Dispatch {
 public:
  explicit RecordedObject(std::string typeName) : typeName_(std::move(typeName)) {}
  std::string typeName() const override { return typeName_; }

 private:
  std::string typeName_;
};

bool holdsObject(const automation::Variant& value) {
  if (value.isObject()) return static_cast<bool>(value.object());
  if (!value.isArray()) return false;
  for (const auto& element : value.array().elements())
    if (holdsObject(element)) return true;
  return false;
}

void detachObjects(automation::Variant& value) {
  if (!holdsObject(value)) return;
  if (value.isObject()) {
    value = automation::Variant(std::shared_ptr<automation::Dispatch>(
        std::make_shared<RecordedObject>(value.object()->typeName())));
    return;
  }
  auto& array = value.array();
  for (std::size_t i = 0; i < array.size(); ++i) {
    auto& element = array.dimensions() == 1
                        ? array.at(static_cast<std::int64_t>(i))
                        : array.at(static_cast<std::int64_t>(i % array.count(1)),
                                   static_cast<std::int64_t>(i / array.count(1)));
    detachObjects(element);
  }
}


}  // namespace

std::string describeValue(const automation::Variant& value) {
  using automation::VarType;
  switch (value.type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Boolean: return value.toBool() ? "True" : "False";
    case VarType::Integer:
    case VarType::Long:
    case VarType::Double: return value.toString();
    case VarType::Date: return dateText(value.toDate());
    case VarType::String: return quoted(value.asString());
    case VarType::Array: return arrayText(value.array());
    case VarType::Object: {
      const auto& object = value.object();
      return object ? "Object(" + object->typeName() + ")" : "Nothing";
    }
  }
  return "?";
}

std::string describeCall(const CallRecord& record) {
  std::string line = record.object + (record.event ? " raises " : ".") + record.operation + "(";
  for (std::size_t i = 0; i < record.arguments.size(); ++i) {
    if (i) line += ", ";
    // A statement's text, the most of a trace, goes straight into the line.
    if (record.arguments[i].isString())
      appendQuoted(line, record.arguments[i].asString());
    else
      line += describeValue(record.arguments[i]);
  }
  line += ")";
  if (!record.result.isEmpty()) line += " = " + describeValue(record.result);
  if (record.error)
    line += " !! " + std::to_string(record.error->number) + " " + quoted(record.error->description);
  return line;
}

std::optional<CallError> CallLog::dueFault() const {
  if (!fault_ || open_.size() != 1 || open_.back().record.event || fault_->call != outsideCalls_)
    return std::nullopt;
  return fault_->error;
}

void CallLog::begin(std::string object, std::string operation,
                    std::vector<automation::Variant> arguments, bool event) {
  if (open_.empty() && !event) {
    ++outsideCalls_;
    if (timing_) outsideStart_ = std::chrono::steady_clock::now();
  }
  Open open;
  open.record.sequence = nextSequence_++;
  open.record.depth = static_cast<int>(open_.size());
  open.record.event = event;
  open.record.object = std::move(object);
  open.record.operation = std::move(operation);
  open.record.arguments = std::move(arguments);
  for (auto& argument : open.record.arguments) detachObjects(argument);
  if (recordTimes_) {
    open.record.started = std::chrono::system_clock::now();
    open.steadyStart = std::chrono::steady_clock::now();
  }
  if (keep_) {
    open.slot = records_.size();
    records_.push_back(open.record);
  }
  open_.push_back(std::move(open));
  if (begun_.handlerCount() > 0) begun_.raise(open_.back().record);
}

void CallLog::end(automation::Variant result, std::optional<CallError> error) {
  if (open_.empty()) return;
  Open open = std::move(open_.back());
  open_.pop_back();
  if (timing_ && open_.empty() && !open.record.event)
    outsideSeconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - outsideStart_).count();
  if (open.record.started)
    open.record.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - open.steadyStart).count();
  open.record.result = std::move(result);
  detachObjects(open.record.result);
  open.record.error = std::move(error);
  // clear() may have dropped the slot while the call was running.
  if (open.slot && *open.slot < records_.size() &&
      records_[*open.slot].sequence == open.record.sequence)
    records_[*open.slot] = open.record;
  finished_.raise(open.record);
}

automation::Connection CallLog::subscribe(Listener listener) {
  return finished_.connect(std::move(listener));
}

automation::Connection CallLog::subscribeBegun(Listener listener) {
  return begun_.connect(std::move(listener));
}

std::vector<std::string> CallLog::lines() const {
  std::vector<std::string> out;
  out.reserve(records_.size());
  for (const auto& record : records_) out.push_back(describeCall(record));
  return out;
}

std::size_t CallLog::count(std::string_view object, std::string_view operation) const {
  std::size_t n = 0;
  for (const auto& record : records_)
    if (automation::iequals(record.object, object) &&
        automation::iequals(record.operation, operation))
      ++n;
  return n;
}

void CallLog::clear() { records_.clear(); }

}  // namespace suite
