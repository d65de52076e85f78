#include "errors/KernErrorHandling.h"

#include <cstdio>
#include <vector>

#include "automation/ClassRegistry.h"
#include "automation/Text.h"
#include "errors/ComponentInfo.h"
#include "errors/ErrorRoutine.h"
#include "host/ProgIds.h"
#include "host/UserInterface.h"

namespace dbu {

using automation::ComError;
using automation::kCrLf;
using automation::Variant;

namespace {

KeptError& kept() {
  static KeptError error;
  return error;
}

std::string fourDigits(std::int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(value));
  return buf;
}

void clear(ComError& error) {
  error = ComError(0, {}, {});
}

}  // namespace

void Kern_gAddVersionToSource(ComError& error) {
  const std::string source = sourceOrComponent(error);
  auto bar = source.find('|');
  // Position 13 counted in characters: the prefix is ASCII, the rest may not be.
  if (bar != std::string::npos && automation::utf8CharCount(source.substr(0, bar)) == 12) return;
  auto v = componentFileVersion();
  error.setSource(fourDigits(v.major) + fourDigits(v.minor) + fourDigits(v.revision) + "|" +
                  componentName() + "|" + source);
}

namespace {

// What both forms of the error module do to an error before raising or reporting it.
void extendForModule(ComError& error, std::string_view procName, std::string_view className,
                     std::string_view addInfo) {
  Kern_gAddVersionToSource(error);
  error.setSource(chainedSource(error.source(), className, procName, error.line(),
                                LineNumberPlacement::AfterNewLine));
  if (!addInfo.empty())
    error.setDescription(error.description() + std::string(kCrLf) + std::string(kCrLf) +
                         std::string(addInfo));
}

}  // namespace

void Kern_gRaiseError(ComError error, std::string_view procName, std::string_view className,
                      std::string_view addInfo) {
  extendForModule(error, procName, className, addInfo);
  error.setLine(0);
  throw error;
}

void Kern_gReportError(ComError& error, std::string_view procName, std::string_view className,
                       std::string_view addInfo) {
  extendForModule(error, procName, className, addInfo);
  Kern_gErrorHandling(error);
}

void Kern_gHandleError(ComError& error, std::string_view procName, std::string_view className,
                       bool bRaise, std::string_view addInfo) {
  if (bRaise) Kern_gRaiseError(error, procName, className, addInfo);
  Kern_gReportError(error, procName, className, addInfo);
}

void Kern_gErrorHandling(ComError& error) {
  const std::int32_t number = error.number();
  const std::string description = error.description();
  const std::string source = error.source();
  std::string commandText;
  std::shared_ptr<host::UserInterface> ui;
  try {
    ui = automation::createObjectAs<host::UserInterface>(host::progid::kUserInterface);
    ui->SetMousePointer(host::vbDefaultPointer);
    commandText = std::string(kCrLf) + std::string(kCrLf) +
                  "Folgender Befehl hat diesen Fehler ausgel\xC3\xB6st:" + std::string(kCrLf) +
                  "\"Set oKernError = CreateObject(\"srvKern.KernErrorClass\")\"";
    auto kernError = automation::createObject(host::progid::kKernError);
    commandText.clear();
    std::vector<Variant> args{Variant(description), Variant(source), Variant(number)};
    kernError->invoke("Kern_gShowError", automation::CallKind::Method, args);
    clear(error);
    return;
  } catch (...) {
    ComError failure = ComError::fromCurrentException();
    std::string heading;
    if (!commandText.empty()) {
      failure.setDescription(failure.description() + commandText);
      failure.setSource(sourceOrComponent(failure) + std::string(kCrLf) +
                        "KernErrorHandling.Kern_gErrorHandling");
      heading = "*** Fehler beim Laden des Problemberichts ***" + std::string(kCrLf) +
                "Fehler-Nr: " + std::to_string(failure.number()) + std::string(kCrLf) +
                failure.description() + std::string(kCrLf) + std::string(kCrLf) +
                "Fehlerquelle: " + failure.source() + std::string(kCrLf) + std::string(kCrLf);
    }
    std::string text = heading + "*** Problembericht ***" + std::string(kCrLf) + "Fehler-Nr: " +
                       std::to_string(number) + std::string(kCrLf) + description +
                       std::string(kCrLf) + std::string(kCrLf) + "Fehlerquelle: " + source;
    if (!ui) ui = automation::createObjectAs<host::UserInterface>(host::progid::kUserInterface);
    ui->MsgBox(text, host::vbOKOnly | host::vbCritical, std::string("Problembericht"));
    clear(error);
  }
}

void Kern_gSaveError(ComError& current, std::string_view addText) {
  if (!addText.empty()) current.setSource(current.source() + std::string(kCrLf) + std::string(addText));
  KeptError& k = kept();
  if (k.number == 0) k = KeptError{current.number(), current.description(), current.source()};
}

const KeptError& Kern_keptError() { return kept(); }

void Kern_clearKeptError() { kept() = KeptError{}; }

}  // namespace dbu
