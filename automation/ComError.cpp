/*
 * Maps Basic runtime error numbers to their German texts and builds ComError values from a number
 * or from whatever exception is in flight. Every failure that reaches an error routine thus has a
 * number, a source and a description.
 */
#include "automation/ComError.h"

#include <new>

namespace automation {

// The texts of the German Basic runtime, as the suite's users read them.
std::string_view basicErrorText(std::int32_t number) {
  // Numbers without a case of their own share the general application-defined text.
  switch (number) {
    case 3: return "Return ohne GoSub";
    case 5: return "Unzul\u00E4ssiger Prozeduraufruf oder ung\u00FCltiges Argument";
    case 6: return "\u00DCberlauf";
    case 7: return "Nicht gen\u00FCgend Speicher";
    case 9: return "Index au\u00DFerhalb des g\u00FCltigen Bereichs";
    case 11: return "Division durch Null";
    case 13: return "Typen unvertr\u00E4glich";
    case 51: return "Interner Fehler";
    case 52: return "Dateiname oder -nummer falsch";
    case 53: return "Datei nicht gefunden";
    case 75: return "Fehler beim Zugriff auf Pfad/Datei";
    case 76: return "Pfad nicht gefunden";
    case 91: return "Objektvariable oder With-Blockvariable nicht festgelegt";
    case 94: return "Unzul\u00E4ssige Verwendung von Null";
    case 326: return "Ressource mit diesem Bezeichner wurde nicht gefunden";
    case 424: return "Objekt erforderlich";
    case 429: return "Objekterstellung durch ActiveX-Komponente nicht m\u00F6glich";
    case 438: return "Objekt unterst\u00FCtzt diese Eigenschaft oder Methode nicht";
    case 450: return "Falsche Anzahl an Argumenten oder ung\u00FCltige Zuweisung zu einer Eigenschaft";
    default: return "Anwendungs- oder objektdefinierter Fehler";
  }
}

ComError::ComError(std::int32_t number, std::string source, std::string description,
                   std::int32_t line)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      line_(line) {}

ComError::~ComError() = default;

// The source stays empty unless the caller names one.
ComError ComError::standard(std::int32_t number, std::string source) {
  return ComError(number, std::move(source), std::string(basicErrorText(number)));
}

ComError ComError::fromCurrentException() {
  try {
    // Rethrows the exception in flight to sort it by type; with no exception in flight, the
    // rethrow calls std::terminate.
    throw;
  } catch (const ComError& e) {
    // ComError and std::bad_alloc are caught before std::exception: both derive from it, and its
    // handler would otherwise take them first.
    return e;
  } catch (const std::bad_alloc&) {
    return standard(errnum::kOutOfMemory);
  } catch (const std::exception& e) {
    // Error 51 with an empty source and the exception's own text as description.
    return ComError(errnum::kInternalError, {}, e.what());
  } catch (...) {
    return standard(errnum::kInternalError);
  }
}

}  // namespace automation
