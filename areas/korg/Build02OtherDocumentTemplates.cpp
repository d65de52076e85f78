// Build 2: the templates of the other-documents application (1060), each with
// its register-tree default and its links to the access areas; the rows are
// in Build02OtherDocumentTemplateRows.h.
#include "areas/korg/CDBUpdate_KOrg.h"

#include <array>
#include <string_view>
#include <vector>

#include "areas/frame/DocumentTemplate.h"
#include "areas/frame/IntegerKey.h"
#include "areas/frame/TaskSupport.h"
#include "areas/korg/Build02OtherDocumentTemplateRows.h"
#include "host/DBUStatusEvent.h"

namespace dbu {

using automation::Variant;

namespace {

constexpr std::int32_t kOtherDocumentsApplication = 1060;

// What every other-documents template shares in its template row.
constexpr TemplateValue kOtherDocumentShared[] = {
    {TemplateColumn::App_Id, "1060"},
    {TemplateColumn::DokV_Original, "-1"},
    {TemplateColumn::DokV_ResID, "117"},
    {TemplateColumn::DokV_Einmalig, "-1"},
    {TemplateColumn::DokV_InArbeit, "0"},
    {TemplateColumn::DokV_Aktenbereich, "2"},
    {TemplateColumn::DokV_Druckbar, "-1"},
    {TemplateColumn::DokV_PropShowOnStart, "0"},
    {TemplateColumn::DokV_DocProperties, "0"},
    {TemplateColumn::DokV_DocPropTabCaptions, "''"},
    {TemplateColumn::DokV_DocPrntOpt, "0"},
    {TemplateColumn::DokV_DocPrntOptTabCs, "''"},
    {TemplateColumn::DokV_Properties, "0"},
    {TemplateColumn::DokV_PropTabCaptions, "''"},
    {TemplateColumn::DokV_PrntOpt, "0"},
    {TemplateColumn::DokV_PrntOptTabCs, "''"},
    {TemplateColumn::DokV_PrntOptText, "''"},
    {TemplateColumn::DokV_PrntOptGenText, "''"},
    {TemplateColumn::DokV_Bilanzbericht, "0"},
    {TemplateColumn::DokV_PrntCaps, "NULL"},
    {TemplateColumn::DokV_PrntDlgInfo, "''"},
    {TemplateColumn::dlDvAktenversion, "2"},
    {TemplateColumn::dcDvDatenserver, "''"},
    {TemplateColumn::diAEDokumentstufe, "0"},
    {TemplateColumn::dlDvAuslagern, "0"},
    {TemplateColumn::diCreateNodeOnImport, "0"},
    {TemplateColumn::dlDokVListeFunctions, "0"},
    {TemplateColumn::diInheritPropsJahresakte, "2"},
    {TemplateColumn::dbNoCboZustKanzlei, "-1"},
    {TemplateColumn::flParentRegDauerakte, "NULL"},
    {TemplateColumn::dbIntern, "0"},
    {TemplateColumn::dlFeatures, "0"},
    {TemplateColumn::dlAPIContainer, "0"},
    {TemplateColumn::dlNotifyOnAction, "NULL"},
};

// Access areas of every template: 2^20 to 2^28.
constexpr std::array<std::string_view, 9> kOtherDocumentAccessAreas = {
    "1048576",  "2097152",   "4194304",   "8388608",  "16777216",
    "33554432", "67108864", "134217728", "268435456",
};

using korg_area::kOtherDocumentCount;
using korg_area::kOtherDocuments;
using korg_area::kProfiles;
using korg_area::OtherDocumentRow;
using korg_area::Profile;

}  // namespace

namespace korg_area {

// One template as the task reads it: the row with its profile spelled out.
struct OtherDocument {
  std::int32_t registerId;
  std::string title;
  std::int32_t key;
  std::int32_t documentType;
  std::int32_t incoming;
  std::int32_t outgoing;
  std::int32_t senderType;
  std::int32_t recipientType1;
  std::int32_t recipientType2;
  std::int32_t creatorTypeOutgoing;
  std::int32_t creatorTypeIncoming;
};

}  // namespace korg_area

using korg_area::OtherDocument;

void CDBUpdate_KOrg::mFillsaDokV(std::vector<OtherDocument>& saDokV) {
  try {
    saDokV.clear();
    saDokV.reserve(kOtherDocumentCount);
    for (const OtherDocumentRow& row : kOtherDocuments) {
      const Profile& p = kProfiles[row.profile - 'A'];
      saDokV.push_back(OtherDocument{row.registerId, row.title, row.key, p.documentType,
                                     p.incoming, p.outgoing, p.senderType, p.recipientType1, 0, 0,
                                     p.creatorTypeIncoming});
    }
  } catch (...) {
    mRaiseError("mFillsaDokV");
  }
}

void CDBUpdate_KOrg::mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02() {
  std::string sql;  // the last statement built, for the error description
  try {
    announce("Dokumentvorlagen");
    std::vector<OtherDocument> saDokV;
    mFillsaDokV(saDokV);
    std::int32_t nextDokV = db().GetMaxId("Dokumentvorlagen", "DokV_Id");
    std::int32_t nextTree = db().GetMaxId("tDokVRegTreeDefault", "idDokVRegTreeDefault");
    const std::string count = std::to_string(saDokV.size());
    for (std::size_t i = 0; i < saDokV.size(); ++i) {
      const OtherDocument& d = saDokV[i];
      evSetStatusbar.raise(host::dbuStatusDetailInformation,
                           Variant("Aktualisiere Dokumentvorlagen " + std::to_string(i + 1) +
                                   " von " + count));
      sql = templateExistsQuery(kOtherDocumentsApplication, d.key);
      if (db().Exists(sql)) continue;  // an existing template is left as it is

      const std::string parent = parentRegisterText(publics().GetRegisterId(d.registerId, 2));
      const Variant properties = defaultPropertyTable({
          Variant(d.documentType), Variant(0), Variant(d.incoming), Variant(d.creatorTypeIncoming),
          Variant(d.senderType), Variant(d.outgoing), Variant(d.creatorTypeOutgoing),
          Variant(d.recipientType1), Variant(d.recipientType2)});
      const std::string propString = publics().GetDefaultPropString(d.registerId, properties);

      nextDokV = nextId(nextDokV);
      TemplateRow row(kOtherDocumentShared);
      row.set(TemplateColumn::DokV_Id, text(nextDokV))
          .set(TemplateColumn::Reg_Id, text(d.registerId))
          .set(TemplateColumn::DokV_Titel, sqlTextLiteral(d.title))
          .set(TemplateColumn::DokV_Key, text(d.key))
          .set(TemplateColumn::DokV_PropString, propString)
          .set(TemplateColumn::flParentRegJahresakte, parent)
          .set(TemplateColumn::diDokTyp, text(d.documentType))
          .set(TemplateColumn::dbPosteingang, text(d.incoming))
          .set(TemplateColumn::dbPostausgang, text(d.outgoing));
      publics().InsertRecord("Dokumentvorlagen", row.fields());

      sql.clear();
      if (!db().Exists(registerTreeExistsQuery(kOtherDocumentsApplication, d.key))) {
        nextTree = nextId(nextTree);
        publics().InsertRecord(
            "tDokVRegTreeDefault",
            registerTreeFields(nextTree, kOtherDocumentsApplication, d.key, parent));
      }

      for (std::string_view area : kOtherDocumentAccessAreas) {
        sql = accessLinkStatement(area, nextDokV);
        db().Execute(sql);
      }
    }
  } catch (...) {
    mRaiseError("mCHANGEDATA_DokVorlagen_SonstigeDoks_V2602_B02", sql);
  }
}

}  // namespace dbu
