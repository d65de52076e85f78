// Connection texts: parsed by the ODBC and OLE DB rules, shown without secrets.
#include <gtest/gtest.h>

#include "suite/ConnectionText.h"

namespace {

TEST(ConnectionText, RedactMasksEverySecretAndNothingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Server=db;UID=sa;PWD=geheim;Database=kanzlei", "Server=db;UID=sa;PWD=***;Database=kanzlei"},
      {"Driver={ODBC Driver 18};Password={a;b};Encrypt=yes",
       "Driver={ODBC Driver 18};Password=***;Encrypt=yes"},
      {" pwd =x", " pwd =***"},
      {"DSN=kanzlei;Trusted_Connection=yes", "DSN=kanzlei;Trusted_Connection=yes"},
      {"", ""},
      // Braced and quoted values, with the closing character doubled inside.
      {"PWD={S3c}};r3t};Server=db", "PWD=***;Server=db"},
      {"Password=\"a;b\";Server=db", "Password=***;Server=db"},
      {"Password='a;b'", "Password=***"},
      {"Password='it''s;x' ; Server=db", "Password=*** ; Server=db"},
      // Keys after any whitespace, and every key whose name marks a secret.
      {"Server=db;\tPWD=x", "Server=db;\tPWD=***"},
      {"Server=db;\r\n Password=x", "Server=db;\r\n Password=***"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=x;User Password=y",
       "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=***;User Password=***"},
      {"Client Secret=s;Access Token=t;AccountKey=k;Column Encryption Key=c",
       "Client Secret=***;Access Token=***;AccountKey=***;Column Encryption Key=***"},
      {"PWD=;UID=sa", "PWD=***;UID=sa"},
      // What cannot be parsed is not shown at all.
      {"PWD={abc;Server=db", "***"},
      {"Password=\"abc", "***"},
      {"PWD={a}b;Server=db", "***"},
      {"plain text without keys", "***"},
      {"Server=db;geheim", "***"},
  };
  for (const auto& c : cases) EXPECT_EQ(suite::redactConnectionText(c.in), c.out) << c.in;
}

TEST(ConnectionText, ParseResolvesBracesAndQuotes) {
  auto attributes = suite::parseConnectionText(" Driver = {SQL {x}} Server} ; PWD='a''b';Pass==word=1");
  ASSERT_TRUE(attributes);
  ASSERT_EQ(attributes->size(), 3u);
  EXPECT_EQ((*attributes)[0].key, "Driver");
  EXPECT_EQ((*attributes)[0].value, "SQL {x} Server");
  EXPECT_EQ((*attributes)[1].value, "a'b");
  EXPECT_EQ((*attributes)[2].key, "Pass=word");
  EXPECT_EQ((*attributes)[2].value, "1");
}

}  // namespace
