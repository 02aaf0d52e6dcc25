// RenderLine into the conversation window's own view while it already holds 0, 10,000 and
// 100,000 lines: the time per line, and the memory 100,000 lines take.
#include "net/NMHTTP.h"
#include "pop/pop_Unit1.h"
#include "ui/Application.h"
#include "view/RichView.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <unistd.h>

namespace {

// Lines as the server sends them: a sender in its colour, the text, and now and then emoticons.
const std::string kLine = "alfa\xA7"
                          "1: ciao, come va?\xA7"
                          "0";
const std::string kPictureLine = "beta\xA7"
                                 "2: bene\xA7"
                                 "0\xA3"
                                 "5 grazie\xA7"
                                 "0\xA3"
                                 "8";

double RssMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
double HeapMB() {
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

// A fresh window, shown, with its timers still: the benchmark is the only one to add lines.
TVocello* OpenWindow() {
    SetCommandLine(std::vector<AnsiString>{"pop", "alfa", "beta"});
    auto* form = new TVocello(Application);
    form->Timer1->SetEnabled(false);
    form->Timer2->SetEnabled(false);
    form->Timer3->SetEnabled(false);
    form->Show();
    QApplication::processEvents();
    return form;
}

void Fill(int lines) {
    for (int i = 0; i < lines; ++i)
        RenderLine(i % 4 == 3 ? kPictureLine : kLine);
}

void BM_RenderLine(benchmark::State& state) {
    TVocello* form = OpenWindow();
    Fill(int(state.range(0)));
    TRichView* view = form->RichView1;
    view->ScrollTo(view->VScrollMax());
    int i = 0;
    for (auto _ : state) {
        RenderLine(++i % 4 == 3 ? kPictureLine : kLine);
        view->ScrollTo(view->VScrollMax()); // as Timer3 keeps it
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_held"] = double(view->LineCount());
    delete form;
}
BENCHMARK(BM_RenderLine)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->ArgName("held")
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

// The memory of 100,000 rendered lines: heap in use and resident size, before and after.
void BM_MemoryPer100kLines(benchmark::State& state) {
    for (auto _ : state) {
        TVocello* form = OpenWindow();
        const double heap0 = HeapMB(), rss0 = RssMB();
        Fill(100'000);
        state.counters["heap_MB"] = HeapMB() - heap0;
        state.counters["rss_MB"] = RssMB() - rss0;
        state.counters["view_MB"] = double(form->RichView1->MemoryUse()) / (1024.0 * 1024.0);
        delete form;
    }
}
BENCHMARK(BM_MemoryPer100kLines)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Nothing answers here: the window's timers are stopped before they tick.
    setenv("VOCELLO_PUBLIC_HOST", "127.0.0.1:9", 0);
    TApplication app(argc, argv);
    app.Initialize();
    RegisterNetComponents();
    RegisterViewComponents();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
