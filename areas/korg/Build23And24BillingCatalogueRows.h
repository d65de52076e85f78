// Build 23: the billing catalogue of the online-service packages, as data.
// Included by Build23And24BillingCatalogue.cpp alone.
#pragma once

#include <iterator>

namespace dbu::korg_area {

struct CatalogueEntry {
  const char* code;
  const char* name;  // of the fee-basis entry and of the activity
  const char* price;  // with a decimal comma
};

// Columns: code (dsKenner, dlGGWKenner), name (dsBezeichnung, dsBerechText, dcName), price (dwWert).
inline constexpr CatalogueEntry kCatalogue[] = {
    {"820101", "VALMERO Direkt | Paket Starter", "2,9"},
    {"820102", "VALMERO Direkt | Paket Business", "9,9"},
    {"820103", "VALMERO Direkt | Paket Professional", "17,9"},
    {"820104", "VALMERO Direkt | Paket Individual", "2,9"},
    {"820105", "VALMERO Direkt | Privatperson", "0"},
    {"820106", "VALMERO Direkt | Free", "0"},
    {"820107", "E-Rechnungsnetzwerk", "0"},
    {"820108", "Rechnungsschreibung | Starter", "0"},
    {"820109", "Rechnungsschreibung | Business", "3,9"},
    {"820110", "Rechnungsschreibung | Professional", "5,9"},
    {"820111", "Belegmanagement | Transfer", "1,5"},
    {"810125", "VALMERO Nexaro Integration", "4,9"},
    {"810127", "VALMERO Nexaro Integration - Gutschriftsposition", "-1"},
    {"820112", "Belegmanagement | Bankabstimmung (EÜR)", "5,9"},
    {"820113", "Belegmanagement | Bankabstimmung (EÜR) - Gutschriftsposition inkludierte Mandanten", "0"},
    {"820114", "Belegmanagement | Komplett", "6,9"},
    {"820115", "Belegmanagement | Komplett - Gutschriftsposition inkludierte Mandanten", "0"},
    {"820116", "Belegarchiv | E-Rechnungen", "0"},
    {"810124", "VALMERO Nexaro Box", "2,9"},
    {"810126", "VALMERO Nexaro Box - Gutschriftsposition", "-1"},
    {"810136", "VALMERO Rapido Online-Banking weitere Bankverbindung inkl. 2 Bankverbindungen", "2"},
    {"810114", "VALMERO Rapido Online-Banking weitere Bankverbindung", "2"},
    {"810201", "VALMERO Rapido Finanz-Report", "4,9"},
    {"810101", "VALMERO Rapido Kassenbuch", "3,9"},
    {"810102", "VALMERO Rapido Kassenupload", "1,9"},
    {"810105", "VALMERO Rapido Rechnungseingangsbuch", "3,9"},
    {"810106", "VALMERO Rapido Rechnungseingangsupload", "1,9"},
    {"810107", "VALMERO Rapido Ausgangsrechnungsbuch", "3,9"},
    {"810108", "VALMERO Rapido Ausgangsrechnungsupload", "1,9"},
    {"810117", "VALMERO Rapido Einnahmen-Ausgaben", "3,9"},
    {"810118", "VALMERO Rapido Einnahmen-Ausgaben-Upload", "1,9"},
    {"810103", "VALMERO Rapido Bankbuch", "3,9"},
    {"810104", "VALMERO Rapido Bankupload", "1,9"},
};
static_assert(std::size(kCatalogue) == 33);

}  // namespace dbu::korg_area
