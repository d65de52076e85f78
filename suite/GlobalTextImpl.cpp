#include "suite/GlobalTextImpl.h"

#include <map>

#include "automation/ComError.h"

namespace suite {

using automation::Variant;

namespace {

const std::map<std::int32_t, std::string>& builtInTexts() {
  static const std::map<std::int32_t, std::string> kTexts = {
      {1000, "Datenbankupdate"},
      {1001, "Datenbankupdate der Zusatzmodule"},
      {1002, "Datenbankupdate auf Version %1"},
      {1003, "Datenbankupdate '%1' abgebrochen: %2"},
  };
  return kTexts;
}

}  // namespace

GlobalTextImpl::GlobalTextImpl(std::shared_ptr<const SuiteConfig> config,
                               std::shared_ptr<CallLog> log)
    : config_(config ? std::move(config) : std::make_shared<const SuiteConfig>()),
      recorder_("GlobalText", std::move(log)) {}

std::string GlobalTextImpl::insert(const std::string& text,
                                   const std::array<std::string, 9>& insertions) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      out += insertions[static_cast<std::size_t>(text[i + 1] - '1')];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string GlobalTextImpl::GetText(std::int32_t number,
                                    const std::array<std::string, 9>& insertions) {
  std::vector<Variant> args{Variant(number)};
  for (const auto& insertion : insertions) args.emplace_back(insertion);
  return recorder_
      .call("GetText", std::move(args),
            [&] {
              const std::string* text = nullptr;
              if (auto it = config_->texts.find(number); it != config_->texts.end())
                text = &it->second;
              else if (auto b = builtInTexts().find(number); b != builtInTexts().end())
                text = &b->second;
              if (!text)
                throw automation::ComError(automation::errnum::kInvalidProcedureCall,
                                           "GlobalText",
                                           "Text " + std::to_string(number) +
                                               " ist nicht vorhanden");
              return Variant(insert(*text, insertions));
            })
      .asString();
}

}  // namespace suite
