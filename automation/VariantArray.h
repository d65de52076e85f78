// VariantArray: a zero-based one- or two-dimensional array of Variant. Two-
// dimensional arrays exchanged with the database session and the schema helper
// put the column in the first index and the row in the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

// Variant.h includes this header at its end; either order leaves both complete.
#include "automation/Variant.h"

namespace automation {

class VariantArray {
 public:
  VariantArray() = default;  // one dimension, no element
  explicit VariantArray(std::size_t count);
  VariantArray(std::size_t columns, std::size_t rows);
  VariantArray(std::initializer_list<Variant> elements);

  int dimensions() const noexcept { return rows_ == kOneDim ? 1 : 2; }
  // Number of elements along dimension 1 or 2.
  std::size_t count(int dimension = 1) const;
  // Upper bound along a dimension, as UBound gives it (-1 for an empty dimension).
  std::int32_t upperBound(int dimension = 1) const;
  std::size_t size() const noexcept { return elements_.size(); }

  // Element access; raises ComError 9 out of range or for the wrong dimension count.
  Variant& at(std::int64_t index);
  const Variant& at(std::int64_t index) const;
  Variant& at(std::int64_t column, std::int64_t row);
  const Variant& at(std::int64_t column, std::int64_t row) const;

  const std::vector<Variant>& elements() const noexcept { return elements_; }

  friend bool operator==(const VariantArray& a, const VariantArray& b);

 private:
  static constexpr std::size_t kOneDim = static_cast<std::size_t>(-1);
  std::size_t columns_ = 0;
  std::size_t rows_ = kOneDim;
  std::vector<Variant> elements_;  // column index runs fastest
};

}  // namespace automation
