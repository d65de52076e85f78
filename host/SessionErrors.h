// Error numbers of the host's database session that callers test for. Every
// other number of the session ends the update.
#pragma once

#include <cstdint>

namespace host::sessionerr {

// DB_E_NOCOMMAND (0x80040E0C): the batch held no command text. The script
// runner and the SQL-script area count such a batch as done.
inline constexpr std::int32_t kNoCommandText = -2147217908;

// What DropForeignKey and AddForeignKey raise where the key is not as asked
// for. Around its foreign-key renewal the accounting area passes all four over.
inline constexpr std::int32_t kTableOrColumnMissing = 50500;   // a table or column named does not exist
inline constexpr std::int32_t kForeignKeyExists = 50503;       // the key to add exists already
inline constexpr std::int32_t kForeignKeyToDropMissing = 50504;  // there is no key to drop
inline constexpr std::int32_t kNoReferencedKey = 50016;        // the parent column is no primary or unique key

inline constexpr bool isHarmlessForeignKeyError(std::int32_t number) {
  return number == kTableOrColumnMissing || number == kForeignKeyExists ||
         number == kForeignKeyToDropMissing || number == kNoReferencedKey;
}

// Two template tasks of the System area pass this over step by step.
inline constexpr std::int32_t kTemplateStepPassedOver = 50006;

}  // namespace host::sessionerr
