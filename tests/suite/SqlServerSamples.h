// The T-SQL texts the ODBC session and `dbupdate run` generate, for one sample
// call of each builder: compared with an approved file and parsed with the
// T-SQL grammar of tools/sqlcheck.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct SqlSample {
  std::string what;
  std::string sql;
  // The grammar of tools/sqlcheck lacks a few valid forms (ALTER TABLE ... WITH NOCHECK).
  bool grammarKnowsIt = true;
};

// In a fixed order.
std::vector<SqlSample> sqlServerSamples();

}  // namespace testsupport
