// Ratios of a product's path to its floor, timed in alternating pairs.
//
// On a shared machine the load changes from second to second; a product
// timed in one block and its floor in another compare two different
// machines.  Timing them as pairs, one right after the other, puts the same
// load on both sides of each ratio, and the spread of the pairs' ratios
// (min/median/max) shows how far a figure can be trusted.  The verdict a
// benchmark prints is computed here, from the median ratio itself.  Within
// a pair the sides take turns at going first (TimePair), so that neither
// always meets what the other leaves behind: warm or evicted caches, a heap
// just freed, dirty pages being written back, a processor that has sped up.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// The median of AValues (the mean of the two middle ones for an even count).
inline double MedianOf(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const size_t n = AValues.size();
  return n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

class TPairedRatio {
public:
  // Records one pair: the seconds of the product's path and of its floor.
  void Add(double AProductSeconds, double AFloorSeconds) {
    fProduct.push_back(AProductSeconds);
    fFloor.push_back(AFloorSeconds);
    fRatios.push_back(AProductSeconds / AFloorSeconds);
  }

  // Times one pair: AProduct and AFloor each do their side and return its
  // seconds; the product goes first in every other pair.
  template <typename P, typename F> void TimePair(P AProduct, F AFloor) {
    double product = 0;
    double floor = 0;
    if (fRatios.size() % 2 == 0) {
      product = AProduct();
      floor = AFloor();
    } else {
      floor = AFloor();
      product = AProduct();
    }
    Add(product, floor);
  }

  bool Empty() const { return fRatios.empty(); }
  double Min() const { return *std::min_element(fRatios.begin(), fRatios.end()); }
  double Max() const { return *std::max_element(fRatios.begin(), fRatios.end()); }
  double Median() const { return MedianOf(fRatios); }
  double MedianProductSeconds() const { return MedianOf(fProduct); }
  double MedianFloorSeconds() const { return MedianOf(fFloor); }

  // "<name>: ratio min/median/max = a/b/c over N pairs (budget B): within|OVER".
  void Print(const std::string &AName, double ABudget) const {
    if (Empty()) {
      std::printf("%-28s no pairs were timed\n", AName.c_str());
      return;
    }
    std::printf("%-28s ratio min/median/max = %.3f/%.3f/%.3f over %zu pairs "
                "(product %.1f ms, floor %.1f ms; budget %.2f): %s\n",
                AName.c_str(), Min(), Median(), Max(), fRatios.size(),
                1000 * MedianProductSeconds(), 1000 * MedianFloorSeconds(), ABudget,
                Median() <= ABudget ? "within" : "OVER");
  }

private:
  std::vector<double> fProduct;
  std::vector<double> fFloor;
  std::vector<double> fRatios;
};

// Wall-clock seconds that AWork takes.
template <typename F> double WallSeconds(F AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
