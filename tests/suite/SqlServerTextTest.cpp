#include "suite/SqlServerText.h"

#include <gtest/gtest.h>

#include "SqlServerSamples.h"
#include "automation/Text.h"
#include "suite/ScriptedSession.h"
#include "support/ComErrorAssert.h"
#include "support/Golden.h"

namespace {

namespace t = suite::sqlserver;
constexpr const char* kSource = "DBUSession";

TEST(SqlServerText, GeneratedStatementsAsApproved) {
  std::vector<std::string> lines;
  for (const auto& sample : testsupport::sqlServerSamples()) lines.push_back(sample.what + ": " + sample.sql);
  EXPECT_GOLDEN(lines, "sqlserver-statements.txt");
}

TEST(SqlServerText, NamesAreCheckedAndBracketed) {
  struct Case {
    std::string name;
    std::string table;  // empty: refused
  } cases[] = {
      {"Kunden_v4", "[Kunden_v4]"},
      {"dbo.Kunden_v4", "[dbo].[Kunden_v4]"},
      {"Übersicht", "[Übersicht]"},
      {"#Temp", "[#Temp]"},
      {"_a$1", "[_a$1]"},
      {"", ""},
      {"1abc", ""},
      {"a b", ""},
      {"a;DROP TABLE x", ""},
      {"a]b", ""},
      {"[a]", ""},
      {"a'b", ""},
      {"a.b.c", ""},
      {"dbo.", ""},
      {".x", ""},
      {"a-b", ""},
      {std::string(129, 'a'), ""},
  };
  for (const auto& c : cases) {
    if (c.table.empty()) {
      EXPECT_COM_ERROR_NUMBER(t::quoteTable(c.name, kSource), 5) << c.name;
    } else {
      EXPECT_EQ(t::quoteTable(c.name, kSource), c.table) << c.name;
    }
  }
  EXPECT_EQ(t::quoteColumn(std::string(128, 'a'), kSource), "[" + std::string(128, 'a') + "]");
  EXPECT_COM_ERROR(t::quoteColumn("dbo.x", kSource), 5, kSource, "Ungültiger Spaltenname 'dbo.x'");
  EXPECT_EQ(t::quoteAnyName("FK]x"), "[FK]]x]");
  EXPECT_EQ(t::unicodeLiteral("O'Neill"), "N'O''Neill'");
}

TEST(SqlServerText, ColumnLengthsKeepTheTypeFamilyAndRefuseTheRest) {
  EXPECT_EQ(t::currentLength({"nvarchar", 2048, true, ""}), 1024);
  EXPECT_EQ(t::currentLength({"varchar", 1024, true, ""}), 1024);
  EXPECT_EQ(t::currentLength({"nvarchar", -1, true, ""}), -1);
  EXPECT_EQ(t::alterColumnLength("T", "c", {"nchar", 20, false, "Latin1_General_CI_AS"}, 5000, kSource),
            "ALTER TABLE [T] ALTER COLUMN [c] NVARCHAR(MAX) COLLATE Latin1_General_CI_AS NOT NULL");
  EXPECT_EQ(t::alterColumnLength("T", "c", {"NVARCHAR", 20, true, ""}, 4000, kSource),
            "ALTER TABLE [T] ALTER COLUMN [c] NVARCHAR(4000) NULL");
  EXPECT_COM_ERROR(t::alterColumnLength("T", "c", {"int", 4, true, ""}, 10, kSource), 5, kSource,
                   "Die Spalte [T].[c] hat den Typ int ohne Länge");
  EXPECT_COM_ERROR_NUMBER(t::alterColumnLength("T", "c", {"varchar", 4, true, ""}, 0, kSource), 5);
  EXPECT_COM_ERROR_NUMBER(
      t::alterColumnLength("T", "c", {"varchar", 4, true, "x COLLATE y; DROP TABLE T"}, 10, kSource), 5);
}

TEST(SqlServerText, ForeignKeyOptionsAndNames) {
  for (std::int32_t option : {-1, 8, 14})
    EXPECT_COM_ERROR_NUMBER(t::addForeignKey("P", "C", "k", "c", option, kSource), 5) << option;
  const std::string longName = t::foreignKeyName(std::string(100, 'P'), "dbo." + std::string(100, 'C'), "spalte");
  EXPECT_EQ(longName.size(), 128u);
  EXPECT_EQ(longName.rfind("FK_" + std::string(100, 'C') + "_", 0), 0u);
  // A cut never splits a character.
  const std::string umlauts = t::foreignKeyName(std::string(60, 'P'), std::string(60, 'C'), "Größe");
  EXPECT_EQ(automation::utf8CharCount(umlauts), 128u);
  EXPECT_TRUE(umlauts.ends_with("_Grö")) << umlauts;
}

TEST(SqlServerText, BothSessionsWriteTheSameDateLiteral) {
  const auto date = automation::Variant::date(automation::makeOleDate({2026, 12, 31, 23, 59, 58}));
  suite::ScriptedSession scripted;
  EXPECT_EQ(t::dateLiteral(date, kSource), scripted.SQLDate(date, 0));
  EXPECT_EQ(t::dateLiteral(date, kSource), "CONVERT(DATETIME, '2026-12-31 23:59:58', 120)");
}

}  // namespace
