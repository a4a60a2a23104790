// The contact search of a rectangle footprint against regular contours of 4,
// 64 and 1024 vertices, beside Boost.Geometry classifying the same points
// (the footprint's corners against the contour and the contour's vertices
// against the footprint), timed in alternating pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <vector>

#include "SZContourContact.h"
#include "ZBenchPairs.h"

namespace bg = boost::geometry;

namespace {

typedef bg::model::d2::point_xy<double> BPoint;
typedef bg::model::polygon<BPoint, false> BPolygon;

constexpr int kPairs = 31;

std::vector<CZVector3> RegularContour(int n) {
  std::vector<CZVector3> out;
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n) + 0.3f;
    out.emplace_back(10.0f * std::cos(a), 10.0f * std::sin(a), 0.0f);
  }
  return out;
}

BPolygon ToBoost(const std::vector<CZVector3>& points) {
  BPolygon polygon;
  for (const CZVector3& p : points) bg::append(polygon.outer(), BPoint(p[0], p[1]));
  bg::append(polygon.outer(), BPoint(points[0][0], points[0][1]));
  return polygon;
}

void BM_ComputePushVsBoostClassify(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // About the same number of edge tests per run for every contour.
  const int nSearches = std::max(16, 16384 / n);
  const std::vector<CZVector3> contour = RegularContour(n);
  // Straddling the contour's right side, so that every step has work.
  const std::vector<CZVector3> rect = {{8, -1, 0}, {12, -1, 0}, {12, 1, 0}, {8, 1, 0}};
  const BPolygon contourB = ToBoost(contour);
  const BPolygon rectB = ToBoost(rect);
  SZContourContact contact;
  contact.SetKeepInside(true);
  CZPairedRuns runs;
  double fSink = 0.0;
  for (auto _ : state) {
    for (int k = 0; k < kPairs; ++k) {
      runs.RunPair(
          [&] {
            for (int i = 0; i < nSearches; ++i) {
              CZVector3 push;
              contact.ComputePush(rect.data(), 4, 4.0f, contour.data(), n, push);
              fSink += push[0];
            }
          },
          [&] {
            for (int i = 0; i < nSearches; ++i) {
              int nInside = 0;
              for (const BPoint& p : rectB.outer()) nInside += bg::within(p, contourB) ? 1 : 0;
              for (const BPoint& p : contourB.outer()) nInside += bg::within(p, rectB) ? 1 : 0;
              fSink += nInside;
            }
          });
    }
  }
  benchmark::DoNotOptimize(fSink);
  runs.Report(state, "boost_classify");
}
BENCHMARK(BM_ComputePushVsBoostClassify)
    ->Arg(4)
    ->Arg(64)
    ->Arg(1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
