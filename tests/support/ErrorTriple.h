// The one assertion on an error triple that gbUpdateBuild<N> hands back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "automation/Variant.h"
#include "support/PrintVariant.h"

namespace testsupport {

// The error triple a gbUpdateBuild<N> hands back in vParam: a one-dimensional
// array (0 to 2) of number, source and description.
inline ::testing::AssertionResult isErrorTriple(const automation::Variant& vParam, std::int32_t number,
                                                const std::string& source, const std::string& description) {
  if (!vParam.isArray() || vParam.array().dimensions() != 1 || vParam.array().upperBound() != 2)
    return ::testing::AssertionFailure() << "vParam is " << ::testing::PrintToString(vParam);
  const auto& triple = vParam.array();
  const automation::Variant expected[] = {automation::Variant(number), automation::Variant(source),
                                          automation::Variant(description)};
  for (int k = 0; k < 3; ++k)
    if (!(triple.at(k) == expected[k]))
      return ::testing::AssertionFailure() << "vParam(" << k << ") is " << ::testing::PrintToString(triple.at(k))
                                           << "\n     expected " << ::testing::PrintToString(expected[k]);
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport

#define EXPECT_ERROR_TRIPLE(vParam, number, source, description) \
  EXPECT_TRUE(::testsupport::isErrorTriple(vParam, number, source, description))
