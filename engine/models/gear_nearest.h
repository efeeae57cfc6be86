// The nearest gear of a ratio (rpm per km/h) in a list of gear ratios: the
// gear g with the smallest |r / g − 1| as the floating-point expression gives
// it, the lowest gear number on ties; a distance that is not a number never
// wins. The answer is the one a scan of every gear gives, for any list (zeros,
// negatives, infinities, repeats) and any ratio (0, infinite, negative), found
// in O(log n) per ratio after O(n log n) to build; a ratio near one gear of
// a gearbox-sized list costs a few comparisons and one division.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace gearloom {

struct GearMatch {
  std::uint32_t index = 0;  // 0-based position in the list
  double distance = 0.0;    // |r / g − 1|
};

class NearestGear {
 public:
  explicit NearestGear(const std::vector<double>& ratios);

  // None when every distance is not a number (a ratio that is not a number,
  // an empty list, a list of not-a-numbers).
  std::optional<GearMatch> find(double ratio) const;

  // Per ratio, the 1-based number of its nearest gear when that is at most
  // `tolerance` away, else 0.
  std::vector<std::uint32_t> assign(const std::vector<double>& ratios, double tolerance) const;

 private:
  // The lowest gear number over a range of places, by a tree of minimums.
  class LowestIndex {
   public:
    explicit LowestIndex(const std::vector<std::uint32_t>& indices);
    std::uint32_t over(std::size_t from, std::size_t to) const;  // [from, to), not empty

   private:
    std::size_t size_;
    std::vector<std::uint32_t> tree_;
  };

  // The finite gears of one sign, distinct, by ascending magnitude, each with
  // its lowest gear number.
  class Side {
   public:
    Side(const std::vector<double>& ratios, bool negative);
    bool empty() const { return values_.empty(); }
    // The nearest of these gears to a finite ratio of the same sign, not 0.
    GearMatch same_sign(double ratio) const;
    // The same for a finite ratio of the other sign, not 0.
    GearMatch other_sign(double ratio) const;
    // The nearest of these gears when a cheap test shows it (a ratio close
    // to one gear well apart from its neighbours); false otherwise.
    bool shortcut(double ratio, GearMatch& match) const;

   private:
    void add_cuts();
    GearMatch exact_same_sign(double ratio) const;
    double distance(double ratio, std::size_t place) const;
    std::size_t run_start(double ratio, std::size_t place, double nearest) const;
    std::size_t run_end(double ratio, std::size_t place, double nearest) const;

    std::vector<double> values_;
    std::vector<double> magnitudes_;
    std::vector<std::uint32_t> indices_;
    LowestIndex lowest_;
    // For the shortcut, when every magnitude is an ordinary number: where
    // the nearer of two neighbours changes, and which gears are well apart
    // from theirs. Empty otherwise.
    std::vector<double> cuts_;
    std::vector<std::uint8_t> apart_;
  };

  Side positive_;
  Side negative_;
  std::optional<std::uint32_t> first_zero_;
  std::optional<std::uint32_t> first_infinite_;
  std::optional<std::uint32_t> first_finite_;
  std::optional<std::uint32_t> first_number_not_zero_;
};

}  // namespace gearloom
