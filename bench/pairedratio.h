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
//
// Time alone flatters whichever side waits more (for a disk, a peer, a
// sleeping thread) and moves with the machine's load; the CPU each side
// spends does neither, so a pair may carry both (TCost, TimeCostPair) and
// the verdict then holds only when both medians are within the budget.
#pragma once

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// CPU seconds (user and system) of every thread of this process so far.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of another running process, from /proc/PID/stat (0 once it is
// gone): a side that hands its work to a helper process counts the helper's.
inline double ProcessCpuSeconds(pid_t APid) {
  std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')'); // the command name may hold spaces
  if (nameEnd == std::string::npos)
    return 0;
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) // utime, stime
      ticks += std::stod(field);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// What one side of a pair cost: seconds by the clock and of CPU.
struct TCost {
  double Seconds = 0;
  double CpuSeconds = 0;
};

// The cost of AWork in this process (the calling process's threads only).
template <typename F> TCost CostOf(F AWork) {
  const double cpu = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ProcessCpuSeconds() - cpu};
}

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

  // Times one pair whose sides return a TCost each: the clock's ratio and
  // the CPU's are both kept.
  template <typename P, typename F> void TimeCostPair(P AProduct, F AFloor) {
    TCost product;
    TCost floor;
    TimePair([&] { return (product = AProduct()).Seconds; },
             [&] { return (floor = AFloor()).Seconds; });
    fCpuRatios.push_back(product.CpuSeconds / floor.CpuSeconds);
    fProductCpu.push_back(product.CpuSeconds);
    fFloorCpu.push_back(floor.CpuSeconds);
  }

  bool Empty() const { return fRatios.empty(); }
  bool HasCpu() const { return !fCpuRatios.empty(); }
  double CpuMedian() const { return MedianOf(fCpuRatios); }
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
    const bool within = Median() <= ABudget && (!HasCpu() || CpuMedian() <= ABudget);
    std::printf("%-28s ratio min/median/max = %.3f/%.3f/%.3f over %zu pairs "
                "(product %.1f ms, floor %.1f ms; budget %.2f): %s\n",
                AName.c_str(), Min(), Median(), Max(), fRatios.size(),
                1000 * MedianProductSeconds(), 1000 * MedianFloorSeconds(), ABudget,
                within ? "within" : "OVER");
    if (HasCpu())
      std::printf("%-28s CPU ratio min/median/max = %.3f/%.3f/%.3f "
                  "(product %.1f ms, floor %.1f ms of CPU)\n",
                  "", *std::min_element(fCpuRatios.begin(), fCpuRatios.end()), CpuMedian(),
                  *std::max_element(fCpuRatios.begin(), fCpuRatios.end()),
                  1000 * MedianOf(fProductCpu), 1000 * MedianOf(fFloorCpu));
  }

private:
  std::vector<double> fProduct;
  std::vector<double> fFloor;
  std::vector<double> fRatios;
  std::vector<double> fCpuRatios;
  std::vector<double> fProductCpu;
  std::vector<double> fFloorCpu;
};

// Wall-clock seconds that AWork takes.
template <typename F> double WallSeconds(F AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
