// Error numbers of the host's database session that callers test for. Every
// other number of the session ends the update.
#pragma once

#include <cstdint>

namespace host::sessionerr {

// DB_E_NOCOMMAND (0x80040E0C): the batch held no command text. The script
// runner and the SQL-script area count such a batch as done.
inline constexpr std::int32_t kNoCommandText = -2147217908;

// Around its foreign-key renewal the accounting area passes these over: the
// key to drop does not exist, or the key to add exists already.
inline constexpr std::int32_t kForeignKeyMissing = 50500;
inline constexpr std::int32_t kForeignKeyNotFound = 50504;
inline constexpr std::int32_t kForeignKeyExists = 50016;
inline constexpr std::int32_t kForeignKeyAlreadyDefined = 50503;

inline constexpr bool isHarmlessForeignKeyError(std::int32_t number) {
  return number == kForeignKeyMissing || number == kForeignKeyNotFound || number == kForeignKeyExists ||
         number == kForeignKeyAlreadyDefined;
}

// Two template tasks of the System area pass this over step by step.
inline constexpr std::int32_t kTemplateStepPassedOver = 50006;

}  // namespace host::sessionerr
