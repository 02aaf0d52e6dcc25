// Appending conversation lines to a TRichView as the conversation window renders them, into
// views that already hold 0, 10,000 and 100,000 lines; and the memory 100,000 lines take, in
// our view and in a QTextEdit given the same lines.
#include "ui/Application.h"
#include "view/RichView.h"
#include "view/RichViewWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTextEdit>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kWidth = 537, kHeight = 329;

double RssMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The view operations one received line "alfa§1: ciao come va§0" turns into.
void RenderLine(TRichView& v, bool paint) {
    v.AddTextNL(" ", 0);
    v.Format();
    v.AddText("alfa ", 6);
    v.Format();
    if (paint)
        v.Paint();
    v.AddText(": ciao come va ", 0);
    v.Format();
    if (paint)
        v.Paint();
}

struct ShownView {
    TRVStyle style{nullptr};
    TRichView view{nullptr};
    ShownView() {
        view.Style = &style;
        view.SetBounds(0, 0, kWidth, kHeight);
        view.Widget()->show();
        view.SetVSmallStep(1);
        QCoreApplication::processEvents();
    }
};

// Lines rendered into a view scrolled to its end (kept there after every line, as if the
// window's scroll timer ran that often) or left at its top, with the view drawn at a pass of
// the event loop after every `perPass` lines: 1 as for single lines, 1,000 as for a reply.
void BM_RenderLine(benchmark::State& state) {
    const int held = int(state.range(0));
    const bool atEnd = state.range(1) != 0;
    const int perPass = int(state.range(2));
    ShownView v;
    for (int i = 0; i < held; ++i)
        RenderLine(v.view, false);
    if (atEnd)
        v.view.ScrollTo(v.view.VScrollMax());
    QCoreApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        RenderLine(v.view, true);
        if (atEnd)
            v.view.ScrollTo(v.view.VScrollMax());
        if (++n % perPass == 0)
            QCoreApplication::processEvents(); // draws what the lines asked for
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_held"] = double(v.view.LineCount());
}
BENCHMARK(BM_RenderLine)
    ->ArgsProduct({{0, 10'000, 100'000}, {0, 1}, {1, 1000}})
    ->ArgNames({"held", "atEnd", "perPass"})
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

// Formatting alone, without painting: the layout's own cost per line.
void BM_FormatOnly(benchmark::State& state) {
    ShownView v;
    for (int i = 0; i < int(state.range(0)); ++i)
        RenderLine(v.view, false);
    for (auto _ : state)
        RenderLine(v.view, false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatOnly)->Arg(0)->Arg(100'000)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// A jump farther than a page redraws the whole viewport: the cost of a first paint.
void BM_FullPaint(benchmark::State& state) {
    ShownView v;
    for (int i = 0; i < int(state.range(0)); ++i)
        RenderLine(v.view, false);
    const int far = v.view.VScrollMax();
    int k = 0;
    for (auto _ : state) {
        v.view.ScrollTo(++k % 2 ? far : far / 2);
        v.view.Paint();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); // draws it
    }
}
BENCHMARK(BM_FullPaint)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// One line of `bytes` bytes laid out into the window's view: a single word, which wraps by
// cutting between characters, against words of nine bytes and a space. Both should cost time
// linear in the length, and about the same.
std::string LongLine(std::size_t bytes, bool spaced) {
    std::string s(bytes, 'w');
    if (spaced)
        for (std::size_t i = 9; i < bytes; i += 10)
            s[i] = ' ';
    return s;
}

void BM_LongLine(benchmark::State& state) {
    const std::string line = LongLine(std::size_t(state.range(0)), state.range(1) != 0);
    ShownView v;
    v.view.AddTextNL("fonts measured", 0);
    v.view.Format();
    for (auto _ : state) {
        state.PauseTiming();
        v.view.Clear();
        v.view.Format();
        state.ResumeTiming();
        v.view.AddTextNL(" ", 0);
        v.view.AddText(line, 0);
        v.view.Format();
        benchmark::DoNotOptimize(v.view.RowCount());
    }
    state.counters["rows"] = double(v.view.RowCount());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LongLine)
    ->ArgsProduct({{128 << 10, 1 << 20, 16 << 20}, {0, 1}})
    ->ArgNames({"bytes", "spaced"})
    ->Unit(benchmark::kMillisecond);

void BM_Memory100k(benchmark::State& state) {
    for (auto _ : state) {
        double before = RssMB();
        ShownView v;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100'000; ++i)
            RenderLine(v.view, false);
        v.view.Paint();
        state.counters["us_per_line"] = double(clock.nsecsElapsed()) / 1000.0 / 100'000;
        state.counters["rss_MB_per_100k"] = RssMB() - before;
        state.counters["tables_MB_per_100k"] = double(v.view.MemoryUse()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_Memory100k)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same lines in a QTextEdit: one paragraph per line, the name in blue. Filling it is slow
// (close to a millisecond a line while shown), so it takes 20,000 lines and scales to 100,000;
// its memory grows in step with the paragraphs.
void BM_QTextEditMemory100k(benchmark::State& state) {
    constexpr int kLines = 20'000;
    for (auto _ : state) {
        double before = RssMB();
        auto edit = std::make_unique<QTextEdit>();
        edit->setReadOnly(true);
        edit->resize(kWidth, kHeight);
        edit->show();
        QCoreApplication::processEvents();
        QTextCharFormat plain, blue;
        blue.setForeground(QColor(0, 0, 255));
        QTextCursor c(edit->document());
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kLines; ++i) {
            c.movePosition(QTextCursor::End);
            if (i > 0)
                c.insertBlock();
            c.insertText(" ", plain);
            c.insertText("alfa ", blue);
            c.insertText(": ciao come va ", plain);
        }
        edit->viewport()->repaint();
        state.counters["us_per_line"] = double(clock.nsecsElapsed()) / 1000.0 / kLines;
        state.counters["rss_MB_per_100k"] = (RssMB() - before) * (100'000.0 / kLines);
    }
}
BENCHMARK(BM_QTextEditMemory100k)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication app(argc, argv);
    app.Initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
