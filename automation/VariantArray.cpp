/*
 * Stores a zero-based one- or two-dimensional Variant array in a single flat vector, telling the
 * shapes apart by whether rows_ still holds the one-dimension sentinel. Every element access
 * checks the dimension count and the bounds, and any mismatch raises ComError 9.
 */
#include "automation/VariantArray.h"

#include <utility>

#include "automation/ComError.h"
#include "automation/Variant.h"

namespace automation {

VariantArray::VariantArray(std::size_t count) : columns_(count), elements_(count) {}

VariantArray::VariantArray(std::size_t columns, std::size_t rows)
    : columns_(columns), rows_(rows), elements_(columns * rows) {}

VariantArray::VariantArray(std::initializer_list<Variant> elements)
    : columns_(elements.size()), elements_(elements) {}

// Dimension 1 is the column count in both shapes; dimension 2 of a one-dimensional array, or any
// other dimension, raises 9.
std::size_t VariantArray::count(int dimension) const {
  if (dimension == 1) return columns_;
  if (dimension == 2 && dimensions() == 2) return rows_;
  throw ComError::standard(errnum::kSubscriptOutOfRange);
}

std::int32_t VariantArray::upperBound(int dimension) const {
  return static_cast<std::int32_t>(count(dimension)) - 1;
}

// Reuses the const overload's checks; the cast is sound because this object is not const.
Variant& VariantArray::at(std::int64_t index) {
  return const_cast<Variant&>(std::as_const(*this).at(index));
}

const Variant& VariantArray::at(std::int64_t index) const {
  if (dimensions() != 1 || index < 0 || static_cast<std::size_t>(index) >= columns_)
    throw ComError::standard(errnum::kSubscriptOutOfRange);
  return elements_[static_cast<std::size_t>(index)];
}

Variant& VariantArray::at(std::int64_t column, std::int64_t row) {
  return const_cast<Variant&>(std::as_const(*this).at(column, row));
}

const Variant& VariantArray::at(std::int64_t column, std::int64_t row) const {
  if (dimensions() != 2 || column < 0 || row < 0 ||
      static_cast<std::size_t>(column) >= columns_ || static_cast<std::size_t>(row) >= rows_)
    throw ComError::standard(errnum::kSubscriptOutOfRange);
  // The column runs fastest: in a 3-column array, column 2 of row 1 is element 1 * 3 + 2 = 5.
  return elements_[static_cast<std::size_t>(row) * columns_ + static_cast<std::size_t>(column)];
}

// Shape counts too, so three elements in one dimension differ from the same three as a 3 x 1
// array.
bool operator==(const VariantArray& a, const VariantArray& b) {
  return a.columns_ == b.columns_ && a.rows_ == b.rows_ && a.elements_ == b.elements_;
}

}  // namespace automation
