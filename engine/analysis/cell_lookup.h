// Items of a list found by table cell: a grid of the table's shape holds the
// position of the first item placed on each cell, so one lookup costs the
// same however many items the list holds. Building it is linear in the cells
// and the items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gearloom {

class CellLookup {
 public:
  CellLookup(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), first_(rows * cols) {}

  // Remembers `position` for the cell unless an item was placed there
  // before. A cell outside the grid is not kept.
  void place(std::uint64_t row, std::uint64_t col, std::size_t position) {
    if (row >= rows_ || col >= cols_) return;
    std::size_t& first = first_[row * cols_ + col];
    if (first == kEmpty) first = position + 1;
  }

  // The position of the first item placed on the cell, or none.
  std::optional<std::size_t> find(std::uint64_t row, std::uint64_t col) const {
    if (row >= rows_ || col >= cols_) return std::nullopt;
    const std::size_t first = first_[row * cols_ + col];
    if (first == kEmpty) return std::nullopt;
    return first - 1;
  }

 private:
  static constexpr std::size_t kEmpty = 0;  // positions are kept plus one

  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::vector<std::size_t> first_;
};

}  // namespace gearloom
