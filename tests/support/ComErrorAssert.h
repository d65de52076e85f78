// Assertions on raised ComErrors: number, source chain and description checked
// exactly in one line, so a red test shows the whole error it got.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "automation/ComError.h"

namespace testsupport {

inline ::testing::AssertionResult raisesComError(const std::function<void()>& statement,
                                                 std::int32_t number, const std::string& source,
                                                 const std::string& description) {
  try {
    statement();
  } catch (const automation::ComError& e) {
    if (e.number() == number && e.source() == source && e.description() == description)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised ComError(" << e.number() << ", \"" << e.source() << "\", \""
           << e.description() << "\")\n   expected ComError(" << number << ", \"" << source
           << "\", \"" << description << "\")";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "raised another exception: " << e.what();
  }
  return ::testing::AssertionFailure() << "raised nothing";
}

inline ::testing::AssertionResult raisesComErrorNumber(const std::function<void()>& statement,
                                                       std::int32_t number) {
  try {
    statement();
  } catch (const automation::ComError& e) {
    if (e.number() == number) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised ComError " << e.number() << " (\""
                                         << e.description() << "\"), expected " << number;
  }
  return ::testing::AssertionFailure() << "raised nothing, expected ComError " << number;
}

}  // namespace testsupport

#define EXPECT_COM_ERROR(statement, number, source, description) \
  EXPECT_TRUE(::testsupport::raisesComError([&] { statement; }, number, source, description))

#define EXPECT_COM_ERROR_NUMBER(statement, number) \
  EXPECT_TRUE(::testsupport::raisesComErrorNumber([&] { statement; }, number))
