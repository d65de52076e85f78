#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "automation/Text.h"
#include "framework/inputs/Scenario.h"
#include "framework/inputs/VariantJson.h"
#include "suite/ScriptedSession.h"
#include "support/ComErrorAssert.h"

namespace {

using automation::Variant;
using framework::parseScenario;
using framework::ScenarioError;

TEST(ScenarioTest, ReadsEveryPart) {
  const char* text = R"({
    "from": 260222, "target": 260224, "installationType": 2,
    "session": {"dataPath": "C:\\Daten\\", "connectionInfo": "Server=db"},
    "datenIni": {"RELATIV": {"NGPATH": "NG2"}},
    "documents": {"root": "/docs", "files": ["1/2025/a.xml"]},
    "answers": [
      {"operation": "Exists", "exact": "SELECT 1", "answer": true},
      {"operation": "GetValue", "pattern": "^SELECT x", "ignoreCase": true, "answer": {"Date": "2026-07-01T00:00:00"}},
      {"operation": "GetRows", "rows": [[1, "a"], [2, null]]},
      {"operation": "GetMaxId", "table": "T", "column": "Id", "answer": 41},
      {"operation": "GetRegisterId", "register": 113, "answer": 2001}
    ],
    "failures": [{"operation": "Execute", "pattern": "X", "occurrence": "every", "number": 5, "description": "d"}],
    "plugin": {"260230": {"tasks": 3, "events": [{"channel": "msgbox", "kind": 2, "text": "t"}],
                          "fail": {"number": 7, "description": "f"}}},
    "texts": {"1001": "Zusatz"}
  })";
  auto s = parseScenario(text, "s.json");
  EXPECT_EQ(s.from, 260222);
  EXPECT_EQ(s.target, 260224);
  EXPECT_EQ(s.installationType, 2);
  EXPECT_EQ(s.dataPath, "C:\\Daten\\");
  EXPECT_EQ(s.datenIni["RELATIV"]["NGPATH"], "NG2");
  ASSERT_EQ(s.answers.size(), 5u);
  EXPECT_EQ(s.answers[1].answer.type(), automation::VarType::Date);
  EXPECT_EQ(s.answers[2].answer.array().at(1, 1), Variant::null());
  EXPECT_EQ(s.answers[3].match.text(), "T|Id");
  EXPECT_EQ(s.answers[4].operation, "GetValue");
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.failures[0].occurrence, 0u);
  EXPECT_EQ(s.plugin.at(260230).taskCount, 3);
  EXPECT_EQ(s.plugin.at(260230).failNumber, 7);
  EXPECT_EQ(s.texts.at(1001), "Zusatz");

  // A layout instead of a root: its root holds the listed files.
  auto laid = parseScenario(R"({"documents": {"layout": "/docs/K{office:3}/{year}", "files": ["K001/2025/a.xml"]}})",
                            "l.json");
  EXPECT_EQ(laid.documentsRoot, "/docs");
  EXPECT_EQ(laid.documentsLayout.folder(1, 2025), "/docs/K001/2025/");
}

// GetMaxId answers the same id each call, ids call by call, or counting on.
TEST(ScenarioTest, MaxIdAnswersPerCall) {
  const char* text = R"({"answers": [
      {"operation": "GetMaxId", "table": "T", "column": "Id", "answer": 41},
      {"operation": "GetMaxId", "table": "U", "column": "Id", "answers": [7, 9]},
      {"operation": "GetMaxId", "table": "V", "column": "Id", "countFrom": 1000}
  ]})";
  suite::ScriptedSession session;
  suite::SuiteConfig config;
  framework::applyScenario(parseScenario(text, "s.json"), session, config);
  std::vector<std::int32_t> ids;
  for (int call = 0; call < 3; ++call)
    for (const char* table : {"T", "U", "V"}) ids.push_back(session.GetMaxId(table, "Id"));
  EXPECT_EQ(ids, (std::vector<std::int32_t>{41, 7, 1000, 41, 9, 1001, 41, 9, 1002}));
}

TEST(ScenarioTest, ErrorsNameFileLineAndColumn) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"syntax", "{\n  \"from\": 260200,\n  \"target\" 1\n}", "s.json:3:12: ':' was expected after the member name"},
      {"unknown key", "{\"from\": 1,\n \"form\": 2}", "s.json:2:2: unknown member \"form\" in the scenario"},
      {"wrong type", "{\"from\": \"260200\"}", "s.json:1:10: a number was expected, found a string"},
      {"fraction", "{\"from\": 2602.5}", "s.json:1:10: a whole number was expected, found 2602.5"},
      {"duplicate", "{\"from\": 1, \"from\": 2}", "s.json:1:13: duplicate key \"from\""},
      {"bad regex", "{\"answers\": [{\"operation\": \"Exists\", \"pattern\": \"(\", \"answer\": true}]}",
       "s.json:1:49: invalid regular expression"},
      {"answer operation", "{\"answers\": [{\"operation\": \"Execute\", \"answer\": 1}]}",
       "s.json:1:28: answers are given for Exists, GetValue, GetRows, GetMaxId and GetRegisterId"},
      {"failure operation", "{\"failures\": [{\"operation\": \"Explode\", \"number\": 5, \"description\": \"x\"}]}",
       "s.json:1:29: \"Explode\" is no operation of the session"},
      {"missing number", "{\"failures\": [{\"operation\": \"Execute\", \"description\": \"x\"}]}",
       "s.json:1:15: a failure needs the member \"number\""},
      {"ragged rows", "{\"answers\": [{\"operation\": \"GetRows\", \"rows\": [[1, 2], [3]]}]}",
       "s.json:1:56: every row has as many values as the first"},
      {"unknown value type", "{\"answers\": [{\"operation\": \"GetValue\", \"answer\": {\"Currency\": 1}}]}",
       "s.json:1:50: unknown value type \"Currency\""},
      {"backup word", "{\"backup\": \"old\"}", "s.json:1:12: a backup is \"none\", \"unreadable\" or an object"},
      {"backup finish", "{\"backup\": {\"finished\": \"gestern\"}}",
       "s.json:1:25: a backup's finish reads \"YYYY-MM-DD hh:mm:ss\""},
      {"backup age", "{\"backup\": {\"ageMinutes\": -1}}", "s.json:1:27: a backup's age is 0 or more minutes"},
      {"plugin version", "{\"plugin\": {\"next\": {\"tasks\": 1}}}", "s.json:1:21: \"next\" is no version number"},
      {"umlaut column", "{\"session\": {\"dataPath\": \"\u00e4\", \"x\": 1}}", "s.json:1:31: unknown member \"x\""},
      {"trailing text", "{} {}", "s.json:1:4: unexpected text after the JSON value"},
      {"empty", "", "s.json:1:1: unexpected end of file"},
      // Input that is no UTF-8 is refused, and a message never echoes raw bytes.
      {"invalid UTF-8", "{\"session\": {\"dataPath\": \"ab\xFF\"}}",
       "s.json:1:29: invalid UTF-8 byte \"\\xFF\" in string"},
      {"overlong UTF-8", "{\"texts\": {\"1\": \"\xC0\xAF\"}}", "s.json:1:18: invalid UTF-8 byte \"\\xC0\""},
      {"surrogate in UTF-8", "{\"texts\": {\"1\": \"\xED\xA0\x80\"}}", "s.json:1:18: invalid UTF-8 byte"},
      {"raw byte", "\xFE", "s.json:1:1: unexpected character \"\\xFE\""},
      {"NUL byte", "", "s.json:1:1: unexpected character \"\\u0000\""},
      {"NUL in a key", "{\"fr\\u0000om\": 1}", "s.json:1:2: unknown member \"fr\\u0000om\""},
      // Typed arrays: bounds are checked against the items before allocating.
      {"bounds too large",
       "{\"answers\": [{\"operation\": \"GetValue\", \"answer\": "
       "{\"Array\": {\"bounds\": [4000000000], \"items\": [{\"Long\": 1}]}}}]}",
       "s.json:1:71: the Array's bounds give more items than the 1 found"},
      {"bounds wrapping around",
       "{\"answers\": [{\"operation\": \"GetValue\", \"answer\": "
       "{\"Array\": {\"bounds\": [4294967296, 4294967296], \"items\": [{\"Long\": 1}]}}}]}",
       "s.json:1:71: the Array's bounds give more items than the 1 found"},
      {"bounds too small",
       "{\"answers\": [{\"operation\": \"GetValue\", \"answer\": "
       "{\"Array\": {\"bounds\": [1, 0], \"items\": [{\"Long\": 1}]}}}]}",
       "s.json:1:88: the Array's bounds give 0 items, found 1"},
      // daten.ini text: a line break would add keys or sections of its own.
      {"INI value with a line break", "{\"datenIni\": {\"RELATIV\": {\"NGPATH\": \"x\\n[RELATIV]\\nNGPATH=/etc\"}}}",
       "s.json:1:37: the INI value \"x\\n[RELATIV]\\nNGPATH=/etc\" holds a line break"},
      {"INI key with a line break", "{\"datenIni\": {\"RELATIV\": {\"A\\r\\nNGPATH\": \"x\"}}}",
       "s.json:1:27: the INI key"},
      {"INI section with a line break", "{\"datenIni\": {\"R\\nX\": {}}}", "s.json:1:15: the INI section"},
      // Document files lie below their root.
      {"absolute document file", "{\"documents\": {\"root\": \"/d\", \"files\": [\"/etc/passwd\"]}}",
       "s.json:1:40: a document file is a path below the root, found \"/etc/passwd\""},
      {"document file climbing out", "{\"documents\": {\"root\": \"/d\", \"files\": [\"1/../../x\"]}}",
       "s.json:1:40: a document file is a path below the root, found \"1/../../x\""},
      {"empty document file", "{\"documents\": {\"root\": \"/d\", \"files\": [\"\"]}}",
       "s.json:1:40: a document file is a path below the root"},
      {"document files without root", "{\"documents\": {\"files\": [\"1/a.xml\"]}}",
       "s.json:1:25: document files need a \"root\""},
      // GetMaxId answers.
      {"GetMaxId answered twice",
       "{\"answers\": [{\"operation\": \"GetMaxId\", \"table\": \"T\", \"column\": \"Id\", "
       "\"answer\": 1, \"countFrom\": 1}]}",
       "s.json:1:14: a GetMaxId answer needs one of \"answer\", \"answers\" and \"countFrom\""},
      {"GetMaxId without answer",
       "{\"answers\": [{\"operation\": \"GetMaxId\", \"table\": \"T\", \"column\": \"Id\"}]}",
       "s.json:1:14: a GetMaxId answer needs one of"},
      {"GetMaxId without answers",
       "{\"answers\": [{\"operation\": \"GetMaxId\", \"table\": \"T\", \"column\": \"Id\", "
       "\"answers\": []}]}",
       "s.json:1:81: \"answers\" holds at least one id"},
      {"GetMaxId answers beyond 32 bits",
       "{\"answers\": [{\"operation\": \"GetMaxId\", \"table\": \"T\", \"column\": \"Id\", "
       "\"answers\": [1, 2147483648]}]}",
       "s.json:1:85: the number does not fit 32 bits"},

      {"root and layout", "{\"documents\": {\"root\": \"/d\", \"layout\": \"/d/{office}\"}}",
       "s.json:1:40: give \"root\" or \"layout\", not both"},
      {"layout with a bad placeholder", "{\"documents\": {\"layout\": \"/d/{kanzlei}\"}}",
       "s.json:1:26: the documents folder \"/d/{kanzlei}\" has the unknown placeholder {kanzlei}"},
      // Versions that would run builds without recording any.
      {"negative from", "{\"from\": -1}", "s.json:1:10: a version is not negative"},
      {"target 0", "{\"target\": 0}", "s.json:1:12: a target version is 1 or more"},
      {"target below from", "{\"from\": 260210, \"target\": 260205}",
       "s.json:1:28: the target 260205 lies below the database's version 260210"},
  };
  for (const auto& c : cases) {
    const std::string_view text = std::string_view(c.name) == "NUL byte" ? std::string_view("\0", 1)
                                                                        : std::string_view(c.text);
    try {
      parseScenario(text, "s.json");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
      for (const char* p = e.what(); *p; ++p)
        EXPECT_GE(static_cast<unsigned char>(*p), 0x20) << c.name << ": control character in the message";
      EXPECT_EQ(automation::firstInvalidUtf8(e.what()), std::string_view::npos) << c.name;
    }
  }
}

TEST(ScenarioTest, AConnectionTextBeyondWhatODBCTakesIsRefused) {
  const std::string longest(32767, 'x');
  EXPECT_NO_THROW(parseScenario("{\"session\": {\"connectionInfo\": \"" + longest + "\"}}", "s.json"));
  try {
    parseScenario("{\"session\": {\"connectionInfo\": \"" + longest + "x\"}}", "s.json");
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_STREQ(e.what(), "s.json:1:32: the connection text is longer than 32767 bytes");
  }
}

// Repeats `item`, joined by commas.
std::string repeated(const std::string& item, std::size_t times) {
  std::string out;
  out.reserve((item.size() + 1) * times);
  for (std::size_t i = 0; i < times; ++i) out.append(i ? "," : "").append(item);
  return out;
}

TEST(ScenarioTest, InputsBeyondTheLimitsAreRefusedWhereTheyPassThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // empty: read
  };
  const std::string mib(1 << 20, 'x');
  std::string keys;
  for (int i = 0; i < 20000; ++i) keys += "\"k" + std::to_string(i) + "\": \"v\", ";
  const Case cases[] = {
      {"string at the limit", "{\"session\": {\"dataPath\": \"" + mib + "\"}}", ""},
      {"string beyond the limit", "{\"session\": {\"dataPath\": \"" + mib + "y\"}}",
       "s.json:1:26: a string longer than 1048576 bytes"},
      {"escapes beyond the limit", "{\"texts\": {\"1\": \"" + mib.substr(2) + "\\u00e4\\n\"}}",
       "s.json:1:17: a string longer than 1048576 bytes"},
      {"name beyond the limit", "{\"" + mib + "y\": 1}", "s.json:1:2: a string longer than 1048576 bytes"},
      {"nested 64 deep", "{\"answers\": [{\"operation\": \"GetValue\", \"answer\": " + std::string(61, '[') +
                             std::string(61, ']') + "}]}",
       "s.json:1:50: a value was expected; write arrays as"},
      {"nested 65 deep", "{\"answers\": [{\"operation\": \"GetValue\", \"answer\": " + std::string(62, '[') +
                             std::string(62, ']') + "}]}",
       "s.json:1:111: arrays and objects are nested more than 64 deep"},
      // The document, the list, the rule, its operation, the rows, the row: 6 values and the
      // cells. The rule lacks its answer, so what the reader took is not converted.
      {"a million values", "{\"answers\": [{\"operation\": \"Exists\", \"rows\": [[" + repeated("0", 999'994) + "]]}]}",
       "s.json:1:14: an answer needs the member \"answer\""},
      {"more values", "{\"answers\": [{\"operation\": \"Exists\", \"rows\": [[" + repeated("0", 999'995) + "]]}]}",
       "s.json:1:" + std::to_string(48 + 2 * 999'994) + ": the document holds more than 1000000 values"},
      {"100,000 rules", "{\"answers\": [" + repeated("{}", 60'000) + "], \"failures\": [" + repeated("{}", 40'000) +
                             "]}",
       "s.json:1:14: an answer needs the member \"operation\""},
      {"more rules", "{\"answers\": [" + repeated("{}", 60'000) + "], \"failures\": [" + repeated("{}", 40'001) +
                         "]}",
       "s.json:1:180028: the scenario holds more than 100000 rules (answers and failures together)"},
      // Names are looked up by hash in a large object: a duplicate far from its first is found.
      {"duplicate among many", "{\"datenIni\": {\"S\": {" + keys + "\"k7\": \"w\"}}}",
       "s.json:1:" + std::to_string(21 + keys.size()) + ": duplicate key \"k7\""},
  };
  for (const auto& c : cases) {
    try {
      parseScenario(c.text, "s.json");
      EXPECT_EQ(c.message, "") << c.name << ": accepted";
    } catch (const ScenarioError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.name;
      EXPECT_NE(c.message, "") << c.name;
    }
  }
}

TEST(ScenarioTest, AFileLargerThanAScenarioMayBeIsRefusedBeforeItIsRead) {
  const auto file = std::filesystem::temp_directory_path() / ("large-" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream(file) << "{}";
  }
  std::filesystem::resize_file(file, framework::kMaxScenarioBytes + 1);  // sparse: nothing is written
  try {
    framework::loadScenario(file);
    ADD_FAILURE() << "accepted";
  } catch (const ScenarioError& e) {
    EXPECT_EQ(std::string(e.what()), file.string() + ": the file is larger than 67108864 bytes, the most it may hold");
  }
  std::filesystem::remove(file);
}

TEST(ScenarioTest, DefaultScenarioIsValid) {
  auto s = parseScenario(framework::defaultScenarioText(), "default");
  EXPECT_EQ(s.from, 260200);
}

TEST(VariantJsonTest, TextsKeepQuotesLineBreaksAndUmlauts) {
  Variant text("a\"b\r\n\u00e4");
  std::string encoded = framework::variantToJson(text).dump();
  EXPECT_EQ(encoded, "{\"String\":\"a\\\"b\\r\\n\u00e4\"}");
  EXPECT_EQ(framework::variantFromJson(framework::JsonValue::parse(encoded)), text);
}

TEST(VariantJsonTest, DirectWriterEscapesAsTheLibraryDoes) {
  const std::string texts[] = {"plain", "quote \" backslash \\ slash /", "\b\f\n\r\t\x01\x1f\x7f",
                               "\u00e4\u20ac\U0001F600", std::string("nul\0in", 6), "bad \xFF byte \xC3"};
  for (const auto& text : texts) {
    std::string direct;
    framework::appendJsonString(direct, text);
    EXPECT_EQ(direct, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << text;
  }
  for (double d : {4.9, 0.1, 1e20, -2.0, 3.0e-7}) {
    std::string direct;
    framework::appendVariantJson(direct, Variant(d));
    EXPECT_EQ(direct, framework::variantToJson(Variant(d)).dump());
  }
}

TEST(VariantJsonTest, EveryKindIsEncodedUnambiguouslyAndReadBack) {
  automation::VariantArray grid(2, 2);
  grid.at(1, 0) = Variant("b");
  grid.at(0, 1) = Variant(3);
  const std::pair<Variant, const char*> cases[] = {
      {Variant(), R"({"Empty":null})"},
      {Variant::null(), R"({"Null":null})"},
      {Variant::boolean(true), R"({"Boolean":true})"},
      {Variant::integer(5), R"({"Integer":5})"},
      {Variant(5), R"({"Long":5})"},
      {Variant(4.5), R"({"Double":4.5})"},
      {Variant::date(automation::makeOleDate({2026, 7, 1, 13, 5, 0})), R"({"Date":"2026-07-01T13:05:00"})"},
      {Variant("5"), R"({"String":"5"})"},
      {Variant(automation::VariantArray{Variant(1), Variant("x")}),
       R"({"Array":{"bounds":[2],"items":[{"Long":1},{"String":"x"}]}})"},
      {Variant(grid),
       R"({"Array":{"bounds":[2,2],"items":[{"Empty":null},{"String":"b"},{"Long":3},{"Empty":null}]}})"},
  };
  for (const auto& [value, json] : cases) {
    std::string encoded = framework::variantToJson(value).dump();
    EXPECT_EQ(encoded, json);
    std::string direct;
    framework::appendVariantJson(direct, value);
    EXPECT_EQ(direct, json);
    EXPECT_EQ(framework::variantFromJson(framework::JsonValue::parse(encoded)), value) << encoded;
  }
}

}  // namespace
