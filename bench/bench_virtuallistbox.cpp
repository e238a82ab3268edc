// Cost of scrolling the note list's box through 20,000 rows.
//
// Scroll: one wheel-sized step (60 units) of a list of 20,000 rows of 60 in
// a view of 600, with the owner's fill event giving each row three texts:
// the placing of the visual items for the new position (what a scroll costs
// before the paint).  Scroll and paint: the same step and a paint of the
// view into a picture.  Jump: a step to a random position anywhere in the
// list (the scroll bar dragged).  Budget: each step of every kind well
// under a frame of 16 ms, and the same for 200 rows as for 20,000 (the
// cost follows the visible rows, not the list).
//
// Reported: the time per step, the worst single step (a frame that stalls
// shows there and not in the mean) and the number of visual items made,
// which must stay at 11 (a screen and one row) however far the list
// scrolls.
#include "benchmarkoptions.h"
#include "ui/controls/vg_virtuallistbox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace {

constexpr int kRow = 60;

std::unique_ptr<TvgVirtualListBox> MakeList(int ARows) {
  auto list = std::make_unique<TvgVirtualListBox>();
  list->resize(300, 600);
  list->OnInitListBoxItem = [](TvgVirtualListBoxItem *AItem, PvgVirtualListNode) {
    for (int i = 0; i < 3; ++i) {
      auto *text = new TvgText(AItem);
      text->setGeometry(10, 4 + 18 * i, 270, 18);
    }
  };
  list->OnInitListBoxItemData = [](TvgVirtualListBoxItem *AItem, PvgVirtualListNode ANode) {
    for (QObject *child : AItem->children())
      if (auto *text = dynamic_cast<TvgText *>(child))
        text->SetText(ANode->NoteText);
  };
  for (int i = 0; i < ARows; ++i) {
    PvgVirtualListNode node = list->NewNode();
    node->VirtualItemHeight = kRow;
    node->ResourceName = QStringLiteral("NoteListItem");
    node->NoteText = QStringLiteral("note %1").arg(i);
  }
  list->show();
  list->UpdateVirtualItems();
  return list;
}

void Step(TvgVirtualListBox &AList, int &APosition) {
  QScrollBar *bar = AList.verticalScrollBar();
  APosition = APosition + kRow > bar->maximum() ? 0 : APosition + kRow;
  bar->setValue(APosition);
}

// The longest of the timed steps, in microseconds.
class WorstStep {
public:
  void Start() { fClock.start(); }
  void Stop() { fWorst = std::max(fWorst, fClock.nsecsElapsed()); }
  void Report(benchmark::State &AState) const {
    AState.counters["worst_us"] = double(fWorst) / 1000.0;
  }

private:
  QElapsedTimer fClock;
  qint64 fWorst = 0;
};

void BM_Scroll(benchmark::State &AState) {
  auto list = MakeList(int(AState.range(0)));
  int position = 0;
  WorstStep worst;
  for (auto _ : AState) {
    worst.Start();
    Step(*list, position);
    worst.Stop();
  }
  worst.Report(AState);
  AState.counters["items"] = list->VirtualItemCount();
}
BENCHMARK(BM_Scroll)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_ScrollAndPaint(benchmark::State &AState) {
  auto list = MakeList(int(AState.range(0)));
  QImage canvas(list->size(), QImage::Format_ARGB32_Premultiplied);
  int position = 0;
  WorstStep worst;
  for (auto _ : AState) {
    worst.Start();
    Step(*list, position);
    QPainter painter(&canvas);
    list->render(&painter);
    worst.Stop();
  }
  worst.Report(AState);
  AState.counters["items"] = list->VirtualItemCount();
}
BENCHMARK(BM_ScrollAndPaint)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_Jump(benchmark::State &AState) {
  auto list = MakeList(int(AState.range(0)));
  QRandomGenerator random(7);
  QScrollBar *bar = list->verticalScrollBar();
  WorstStep worst;
  for (auto _ : AState) {
    worst.Start();
    bar->setValue(int(random.bounded(bar->maximum() + 1)));
    worst.Stop();
  }
  worst.Report(AState);
  AState.counters["items"] = list->VirtualItemCount();
}
BENCHMARK(BM_Jump)->Arg(200)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // The command line first: a --help or a refused argument ends before the
  // application makes its runtime folder.
  if (!InitializeBenchmarks(&argc, argv))
    return 2;
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
