// The figures a benchmark run collects.

#include "bench/host/Figures.h"

std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}

std::map<std::string, std::vector<double>>& RepetitionMeans() {
  static std::map<std::string, std::vector<double>> means;
  return means;
}

// A name not yet recorded gets an empty list when looked up with [], which the goals then report
// as unmeasured.
std::map<std::string, std::vector<double>>& RepetitionMedians() {
  static std::map<std::string, std::vector<double>> medians;
  return medians;
}
