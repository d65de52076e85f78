// Connection texts: read by ODBC's rules, shown without secrets, and not
// handed on where another reader would find a secret ODBC's reading does not.
#include <gtest/gtest.h>

#include "automation/Text.h"
#include "suite/ConnectionText.h"

namespace {

TEST(ConnectionText, RedactMasksEverySecretAndNothingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Server=db;UID=sa;PWD=geheim;Database=kanzlei", "Server=db;UID=sa;PWD=***;Database=kanzlei"},
      {"Driver={ODBC Driver 18};Password={a;b};Encrypt=yes", "Driver={ODBC Driver 18};Password=***;Encrypt=yes"},
      {" pwd =x", " pwd =***"},
      {"DSN=kanzlei;Trusted_Connection=yes", "DSN=kanzlei;Trusted_Connection=yes"},
      {"", ""},
      // Braced values, with "}}" standing for '}'.
      {"PWD={S3c}};r3t};Server=db", "PWD=***;Server=db"},
      {"PWD=={x};Server=db", "PWD=***;Server=db"},
      // Quotes are ordinary characters: what stands between them is read as ODBC reads it.
      {"App=\"x;PWD=secret;y\"=1", "App=\"x;PWD=***;y\"=1"},
      {"Server='db';UID=\"sa\"", "Server='db';UID=\"sa\""},
      // Keys after any whitespace, and every key whose name marks a secret.
      {"Server=db;\tPWD=x", "Server=db;\tPWD=***"},
      {"Server=db;\r\n Password=x", "Server=db;\r\n Password=***"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=x;User Password=y",
       "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=***;User Password=***"},
      {"Client Secret=s;Access Token=t;AccountKey=k;Column Encryption Key=c",
       "Client Secret=***;Access Token=***;AccountKey=***;Column Encryption Key=***"},
      {"PWD=;UID=sa", "PWD=***;UID=sa"},
      // A password inside braces is no attribute for any reader.
      {"App={a;PWD=s};Server=db", "App={a;PWD=s};Server=db"},
      // What cannot be read is not shown at all ...
      {"PWD={abc;Server=db", "***"},
      {"PWD={a}b;Server=db", "***"},
      {"PWD={x}tail", "***"},
      {"Password=\"a;b\";Server=db", "***"},
      {"App=\"x;PWD=secret;y\"", "***"},
      {"plain text without keys", "***"},
      {"Server=db;geheim", "***"},
      {"=x;Server=db", "***"},
      // ... nor what another reader would read with a secret: a "}}" taken as the end.
      {"App={a}};PWD=s;b};Server=db", "***"},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::redactConnectionText(c.in), c.out) << c.in;
}

TEST(ConnectionText, ParseReadsBracesOnlyAndSaysWhyItCannotRead) {
  auto attributes = suite::parseConnectionText(" Driver = {SQL {x}} Server} ; PWD='a''b';Pass==word=1");
  ASSERT_TRUE(attributes);
  ASSERT_EQ(attributes->size(), 3u);
  EXPECT_EQ((*attributes)[0].key, "Driver");
  EXPECT_EQ((*attributes)[0].value, "SQL {x} Server");
  EXPECT_EQ((*attributes)[1].value, "'a''b'");
  EXPECT_EQ((*attributes)[2].key, "Pass");
  EXPECT_EQ((*attributes)[2].value, "=word=1");

  struct Case {
    std::string text, why;
  } cases[] = {
      {"PWD={x", "the value of \"PWD\" is not closed"},
      {"PWD={x}tail", "text after the closing } of \"PWD\""},
      {"Server=db;geheim", "the part at byte 10 has no '='"},
      {std::string(suite::kMaxConnectionText + 1, 'x'), "longer than 32767 bytes"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(suite::parseConnectionText(c.text, &why)) << c.text.substr(0, 40);
    EXPECT_EQ(why, c.why) << c.text.substr(0, 40);
  }
}

TEST(ConnectionText, AKeyIsSeenInEveryReadingADriverMightMake) {
  const auto password = [](std::string_view key) {
    return automation::iequals(key, "PWD") || automation::iequals(key, "Password");
  };
  struct Case {
    std::string text;
    bool has;
  } cases[] = {
      {"Driver=FreeTDS;Server=db;UID=sa", false},
      {"Driver=FreeTDS;pwd={a;b}", true},
      {"Driver=FreeTDS; Password = x", true},
      {"Driver={Pwd=x};Server=db;UID=sa", false},
      {"App={a;PWD=s};Server=db", false},
      // FreeTDS reads each of these with a password.
      {"App=\"x;PWD=secret;y\"", true},
      {"PWD={x", true},
      {"PWD=={x}", true},
      {"PWD={x}tail", true},
      {"App={a}};PWD=s;b};Server=db", true},
      {std::string(suite::kMaxConnectionText + 1, 'x'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::anyReadingHasKey(c.text, password), c.has) << c.text.substr(0, 40);
}

TEST(ConnectionText, KeysThatWriteTraceOrLoadFilesAreKnownInAnySpelling) {
  for (const char* key : {"DumpFile", "DUMPFILE", "Dump File", "dump_file_append", "DumpFileAppend", "DebugFlags",
                          "Trace", "TraceFile", "TRACE_FILE", "TraceLibrary", "TraceOptions", "SaveFile", "FILEDSN",
                          "DMEnvAttr", "DMConnAttr", "DMStmtAttr", "LoadExt", "LogFile", "QueryLogFile",
                          "QueryLog_On", "StatsLogFile", "StatsLog_On"})
    EXPECT_TRUE(suite::isFileWritingConnectionKey(key)) << key;
  for (const char* key : {"Driver", "DSN", "Server", "UID", "APP", "Database", "TDS_Version", "Encryption", "CAFile",
                          "ClientCharset", "Port", "Trusted_Connection"})
    EXPECT_FALSE(suite::isFileWritingConnectionKey(key)) << key;
}

TEST(ConnectionText, ATextOfAnySizeIsReadOrRefusedInOnePass) {
  // 200 MB of connection text once took 84 s; beyond the limit nothing is read at all.
  const std::string huge(64u << 20, 'k');
  EXPECT_EQ(suite::redactConnectionText(huge), "***");
  EXPECT_FALSE(suite::parseConnectionText(huge));
  std::string many;
  while (many.size() + 16 <= suite::kMaxConnectionText) many += "k=v;PWD={a;}}b};";
  const std::string masked = suite::redactConnectionText(many);
  EXPECT_EQ(masked.find("a;}}b"), std::string::npos);
  EXPECT_NE(masked.find("PWD=***;"), std::string::npos);
}

}  // namespace
