#include "suite/KernTools.h"

#include <array>
#include <cstdint>
#include <random>
#include <system_error>

#include "automation/Text.h"
#include "platform/PathText.h"
#include "suite/IniFile.h"

namespace suite {

using automation::Variant;

KernTools::KernTools(std::shared_ptr<CallLog> log, std::shared_ptr<const SuiteConfig> config)
    : recorder_("KernToolsClass", std::move(log)), config_(std::move(config)) {}

namespace {
std::string sameFileKey(std::string_view name) {
  return automation::toLowerAscii(automation::replaceAll(name, "\\", "/"));
}
}  // namespace

std::filesystem::path KernTools::resolveFile(std::string_view name) {
  std::filesystem::path path = platform::pathFromUtf8(automation::replaceAll(name, "\\", "/"));
  std::error_code ec;
  if (std::filesystem::exists(path, ec) || !path.has_filename()) return path;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string wanted = platform::utf8Text(path.filename());
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (automation::iequals(platform::utf8Text(it->path().filename()), wanted)) return it->path();
  }
  return path;
}

std::string KernTools::ReadIni(const std::string& file, const std::string& section,
                               const std::string& key) {
  return recorder_
      .call("ReadIni", callArguments(Variant(file), Variant(section), Variant(key)),
            [&] {
              if (config_)
                for (const auto& [name, text] : config_->iniFiles)
                  if (sameFileKey(name) == sameFileKey(file))
                    return Variant(IniFile::parse(text).value(section, key).value_or(std::string()));
              auto value = IniFile::load(resolveFile(file)).value(section, key);
              return Variant(value.value_or(std::string()));
            })
      .asString();
}

std::string KernTools::NewGuid() {
  return recorder_
      .call("NewGuid", {},
            [] {
              std::random_device device;
              std::array<std::uint8_t, 16> bytes{};
              for (std::size_t i = 0; i < bytes.size(); i += 4) {
                std::uint32_t r = device();
                for (std::size_t k = 0; k < 4; ++k)
                  bytes[i + k] = static_cast<std::uint8_t>(r >> (8 * k));
              }
              bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
              bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
              static constexpr char kHex[] = "0123456789ABCDEF";
              std::string text = "{";
              for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
                text += kHex[bytes[i] >> 4];
                text += kHex[bytes[i] & 0x0F];
              }
              return Variant(text + "}");
            })
      .asString();
}

}  // namespace suite
