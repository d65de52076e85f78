// Build 2: the 162 templates of the other-documents application, as data.
// Included by Build02OtherDocumentTemplates.cpp alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace dbu::korg_area {

// The flags of a template. Recipient type 2 and creator type outgoing are 0 in every one.
struct Profile {
  std::int32_t documentType;
  std::int32_t incoming;  // -1 or 0
  std::int32_t outgoing;  // -1 or 0
  std::int32_t senderType;
  std::int32_t recipientType1;
  std::int32_t creatorTypeIncoming;
};

// Profiles 'A' to 'L'. Columns: diDokTyp and lDocType, dbPosteingang and bPosteingang,
// dbPostausgang and bPostausgang, lAbsendertyp, lEmpfaengertyp1, lErstellerTypEingang.
inline constexpr Profile kProfiles[] = {
    {1, -1, 0, 1, 0, 1},   // A
    {9, 0, -1, 1, 1, 0},   // B
    {9, -1, -1, 1, 1, 0},  // C
    {3, -1, -1, 1, 1, 0},  // D
    {5, -1, -1, 1, 1, 0},  // E
    {3, 0, -1, 1, 1, 0},   // F
    {1, -1, 0, 1, 0, 0},   // G
    {4, 0, -1, 0, 1, 0},   // H
    {2, 0, -1, 0, 1, 0},   // I
    {3, 0, -1, 0, 4, 0},   // J
    {9, 0, -1, 1, 4, 0},   // K
    {3, -1, 0, 4, 0, 0},   // L
};

struct OtherDocumentRow {
  char profile;
  std::int32_t key;
  std::int32_t registerId;
  const char* title;
};

// The 162 templates in the order they are written (and their ids given).
// Columns: profile (kProfiles), DokV_Key, Reg_Id (its parent: flParentRegJahresakte), DokV_Titel.
inline constexpr OtherDocumentRow kOtherDocuments[] = {
    {'A', 270, 6497, "Gewerbesteuerbescheid"},
    {'A', 271, 6497, "Gewerbesteuermessbescheid"},
    {'B', 500002, 104, "Rechtsbehelf"},
    {'B', 500003, 102, "Rechtsbehelf"},
    {'B', 500004, 103, "Rechtsbehelf"},
    {'B', 500005, 101, "Rechtsbehelf"},
    {'B', 500006, 111, "Rechtsbehelf"},
    {'B', 500009, 113, "Rechtsbehelf"},
    {'C', 500013, 104, "Begründung"},
    {'C', 500014, 102, "Begründung"},
    {'C', 500015, 103, "Begründung"},
    {'C', 500016, 101, "Begründung"},
    {'C', 500017, 111, "Begründung"},
    {'C', 500020, 113, "Begründung"},
    {'D', 500024, 104, "Bescheinigung"},
    {'D', 500025, 102, "Bescheinigung"},
    {'D', 500026, 103, "Bescheinigung"},
    {'D', 500027, 101, "Bescheinigung"},
    {'D', 500028, 111, "Bescheinigung"},
    {'D', 500031, 113, "Bescheinigung"},
    {'D', 500049, 104, "Unterlage"},
    {'D', 500050, 102, "Unterlage"},
    {'D', 500051, 103, "Unterlage"},
    {'D', 500052, 101, "Unterlage"},
    {'D', 500053, 111, "Unterlage"},
    {'D', 500056, 113, "Unterlage"},
    {'E', 500067, 104, "Vertrag"},
    {'E', 500068, 102, "Vertrag"},
    {'E', 500069, 103, "Vertrag"},
    {'E', 500070, 101, "Vertrag"},
    {'E', 500071, 111, "Vertrag"},
    {'E', 500074, 113, "Vertrag"},
    {'F', 500085, 104, "Anzeige"},
    {'F', 500086, 102, "Anzeige"},
    {'F', 500087, 103, "Anzeige"},
    {'F', 500088, 101, "Anzeige"},
    {'F', 500089, 111, "Anzeige"},
    {'F', 500092, 113, "Anzeige"},
    {'C', 500103, 104, "Urteil"},
    {'C', 500104, 102, "Urteil"},
    {'C', 500105, 103, "Urteil"},
    {'C', 500106, 101, "Urteil"},
    {'C', 500107, 111, "Urteil"},
    {'C', 500110, 113, "Urteil"},
    {'D', 500121, 104, "Brief"},
    {'D', 500122, 102, "Brief"},
    {'D', 500123, 103, "Brief"},
    {'D', 500124, 101, "Brief"},
    {'D', 500125, 111, "Brief"},
    {'D', 500128, 113, "Brief"},
    {'G', 500131, 104, "Stundungsverfügung"},
    {'G', 500132, 102, "Stundungsverfügung"},
    {'G', 500133, 103, "Stundungsverfügung"},
    {'G', 500134, 101, "Stundungsverfügung"},
    {'G', 500135, 111, "Stundungsverfügung"},
    {'G', 500137, 113, "Stundungsverfügung"},
    {'G', 500139, 104, "Vorauszahlungsbescheid"},
    {'G', 500140, 102, "Vorauszahlungsbescheid"},
    {'G', 500141, 103, "Vorauszahlungsbescheid"},
    {'G', 500142, 101, "Vorauszahlungsbescheid"},
    {'G', 500144, 104, "Erlassbescheid"},
    {'G', 500145, 102, "Erlassbescheid"},
    {'G', 500146, 103, "Erlassbescheid"},
    {'G', 500147, 101, "Erlassbescheid"},
    {'G', 500148, 111, "Erlassbescheid"},
    {'G', 500150, 113, "Erlassbescheid"},
    {'H', 500152, 101, "Antrag auf Dauerfristverlängerung"},
    {'H', 500154, 104, "Antrag auf Investitionszulage"},
    {'G', 500158, 104, "Einkommensteuerbescheid"},
    {'G', 500160, 113, "Erbschaftsteuerbescheid"},
    {'I', 500162, 104, "Erklärung zur G+E Gewinnfeststellung"},
    {'I', 500163, 102, "Eigenkapitalgliederung"},
    {'I', 500164, 102, "Feststellung gemeiner Wert"},
    {'G', 500165, 102, "Festst. von Besteuerungsgrundlagen"},
    {'G', 500167, 104, "G+E Feststellungsbescheid"},
    {'G', 500169, 103, "Gewerbesteuerbescheid"},
    {'G', 500171, 103, "Gewerbesteuermessbescheid"},
    {'G', 500172, 103, "Gewerbesteuerzerlegungsbescheid"},
    {'G', 500175, 111, "Kapitalertragsteuerbescheid"},
    {'G', 500176, 102, "Körperschaftsteuerbescheid"},
    {'G', 500179, 113, "Schenkungsteuerbescheid"},
    {'G', 500181, 101, "Umsatzsteuerbescheid"},
    {'I', 500187, 102, "Erklärung zur G+E Gewinnfeststellung"},
    {'G', 500220, 113, "Aussetzung der Vollziehung"},
    {'G', 500221, 113, "Bescheid über Säumniszuschläge"},
    {'G', 500222, 113, "Bescheid über Verspätungszuschlag"},
    {'G', 500229, 104, "Aussetzung der Vollziehung"},
    {'G', 500230, 104, "Feststellung verbleib. Verlustabzug"},
    {'G', 500231, 104, "Bescheid über Säumniszuschläge"},
    {'G', 500232, 104, "Bescheid über Verspätungszuschlag"},
    {'G', 500233, 104, "Bescheid über Investitionszulage"},
    {'G', 500234, 102, "Aussetzung der Vollziehung"},
    {'G', 500235, 102, "Festst. verbleibender Verlustabzug"},
    {'G', 500236, 102, "Bescheid über Verspätungszuschlag"},
    {'G', 500237, 102, "Bescheid über Investitionszulage"},
    {'G', 500238, 103, "Aussetzung der Vollziehung"},
    {'G', 500239, 103, "Bescheid über Säumniszuschläge"},
    {'G', 500240, 103, "Bescheid über Verspätungszuschlag"},
    {'G', 500241, 101, "Aussetzung der Vollziehung"},
    {'G', 500242, 101, "Bescheid über Säumniszuschläge"},
    {'G', 500243, 101, "Bescheid über Verspätungszuschlag"},
    {'G', 500244, 111, "Aussetzung der Vollziehung"},
    {'G', 500245, 111, "Bescheid über Säumniszuschläge"},
    {'G', 500246, 111, "Bescheid über Verspätungszuschlag"},
    {'H', 500247, 102, "Antrag auf Investitionszulage"},
    {'H', 500254, 104, "Antrag auf Fristverlängerung"},
    {'H', 500255, 102, "Antrag auf Fristverlängerung"},
    {'H', 500256, 103, "Antrag auf Fristverlängerung"},
    {'H', 500257, 101, "Antrag auf Fristverlängerung"},
    {'G', 500258, 102, "Bescheid über Säumniszuschläge"},
    {'G', 500259, 104, "Bescheid über Solidaritätszuschlag"},
    {'G', 500260, 104, "Kirchensteuerbescheid"},
    {'G', 500261, 102, "Bescheid über Solidaritätszuschlag"},
    {'G', 500262, 104, "Zinsbescheid"},
    {'G', 500263, 102, "Zinsbescheid"},
    {'G', 500264, 103, "Zinsbescheid"},
    {'G', 500265, 101, "Zinsbescheid"},
    {'G', 500267, 103, "Feststellung d. vortragsfähigen Verlustes"},
    {'A', 500270, 102, "Gewerbesteuerbescheid"},
    {'A', 500271, 102, "Gewerbesteuermessbescheid"},
    {'J', 504005, 104, "Anforderung von Unterlagen"},
    {'J', 504006, 104, "Anforderung von Unterlagen (Ehegatte)"},
    {'G', 504120, 110, "G+E Feststellungsbescheid"},
    {'A', 504158, 104, "Einkommensteuerbescheid (Ehegatte)"},
    {'K', 504511, 104, "Einspruchsentscheidung"},
    {'K', 504512, 102, "Einspruchsentscheidung"},
    {'K', 504513, 103, "Einspruchsentscheidung"},
    {'K', 504514, 101, "Einspruchsentscheidung"},
    {'K', 504515, 111, "Einspruchsentscheidung"},
    {'K', 504518, 113, "Einspruchsentscheidung"},
    {'B', 504531, 104, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504532, 102, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504533, 103, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504534, 101, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504535, 111, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504538, 113, "Wiedereinsetzung in den vorigen Stand"},
    {'B', 504551, 104, "Klage"},
    {'B', 504552, 102, "Klage"},
    {'B', 504553, 103, "Klage"},
    {'B', 504554, 101, "Klage"},
    {'B', 504555, 111, "Klage"},
    {'B', 504558, 113, "Klage"},
    {'B', 504571, 104, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504572, 102, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504573, 103, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504574, 101, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504575, 111, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504578, 113, "Antrag auf Aussetzung der Vollziehung"},
    {'B', 504611, 104, "Revision"},
    {'B', 504612, 102, "Revision"},
    {'B', 504613, 103, "Revision"},
    {'B', 504614, 101, "Revision"},
    {'B', 504615, 111, "Revision"},
    {'B', 504618, 113, "Revision"},
    {'B', 504631, 104, "Nichtzulassungsbeschwerde"},
    {'B', 504632, 102, "Nichtzulassungsbeschwerde"},
    {'B', 504633, 103, "Nichtzulassungsbeschwerde"},
    {'B', 504634, 101, "Nichtzulassungsbeschwerde"},
    {'B', 504635, 111, "Nichtzulassungsbeschwerde"},
    {'B', 504638, 113, "Nichtzulassungsbeschwerde"},
    {'L', 506110, 113, "Testament"},
    {'L', 509120, 100, "Zustellungsvollmacht"},
};
inline constexpr std::size_t kOtherDocumentCount = std::size(kOtherDocuments);
static_assert(kOtherDocumentCount == 162);

}  // namespace dbu::korg_area
