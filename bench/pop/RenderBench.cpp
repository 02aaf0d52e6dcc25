// The conversation window's own view and poll:
// - RenderLine while the view already holds 0, 10,000 and 100,000 lines, scrolled to its end
//   or not, drawn at a pass of the event loop after every line or after 1,000 lines;
// - one line near the reply bound, a single word, rendered and drawn;
// - whole poll ticks (Timer1Timer) fetching 1,000-line replies from a server in a child
//   process, for callgrind's instruction count per line;
// - the memory 100,000 lines take.
#include "net/NMHTTP.h"
#include "pop/pop_Unit1.h"
#include "ui/Application.h"
#include "view/RichView.h"

#include <QApplication>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// One line of the benchmark below, on its own for callgrind's --toggle-collect.
[[gnu::noinline]] void AppendLine(TRichView* view, int i, bool atEnd, int perPass) {
    RenderLine(i % 4 == 3 ? kPictureLine : kLine);
    if (atEnd)
        view->ScrollTo(view->VScrollMax());
    if (i % perPass == 0)
        Application->ProcessMessages(); // draws what the lines asked for
}

// Kept at its end after every line as if the scroll timer ran that often, or left at its top
// while lines go on below; drawn at a pass of the event loop every `perPass` lines. For the
// instructions a line, run one case under valgrind --tool=callgrind
// --toggle-collect='(anonymous namespace)::AppendLine(TRichView*, int, bool, int)' and divide
// the total by the 3,000 iterations.
void BM_RenderLine(benchmark::State& state) {
    TVocello* form = OpenWindow();
    Fill(int(state.range(0)));
    const bool atEnd = state.range(1) != 0;
    const int perPass = int(state.range(2));
    TRichView* view = form->RichView1;
    view->ScrollTo(atEnd ? view->VScrollMax() : 0);
    Application->ProcessMessages();
    int i = 0;
    for (auto _ : state)
        AppendLine(view, ++i, atEnd, perPass);
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_held"] = double(view->LineCount());
    delete form;
}
BENCHMARK(BM_RenderLine)
    ->ArgsProduct({{0, 10'000, 100'000}, {0, 1}, {1, 1000}})
    ->ArgNames({"held", "atEnd", "perPass"})
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

// A line of one word of `bytes` bytes (ended by a code, so that it shows), rendered, scrolled
// to its end and drawn.
void BM_LongWordLine(benchmark::State& state) {
    const std::string line = std::string(std::size_t(state.range(0)), 'w') + "\xA7"
                                                                             "0";
    for (auto _ : state) {
        state.PauseTiming();
        TVocello* form = OpenWindow();
        state.ResumeTiming();
        RenderLine(line);
        form->RichView1->ScrollTo(form->RichView1->VScrollMax());
        Application->ProcessMessages();
        state.PauseTiming();
        state.counters["rows"] = double(form->RichView1->RowCount());
        delete form;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LongWordLine)
    ->Arg(1 << 20)
    ->Arg(16 * 1024 * 1024 - 64) // within the reply bound with its serial number and "#"
    ->ArgName("bytes")
    ->Unit(benchmark::kMillisecond);

// A server in a child process that answers every request with the same poll reply, so that
// none of its work is counted in the window's process.
class ChildServer {
  public:
    explicit ChildServer(const std::string& body) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_, 16) ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        port_ = ntohs(addr.sin_port);
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        pid_ = fork();
        if (pid_ == 0) {
            for (;;) {
                int c = accept(listen_, nullptr, nullptr);
                if (c < 0)
                    continue;
                std::string head;
                char buf[4096];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = read(c, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    head.append(buf, std::size_t(n));
                }
                for (std::size_t off = 0; off < reply.size();) {
                    ssize_t n = write(c, reply.data() + off, reply.size() - off);
                    if (n <= 0)
                        break;
                    off += std::size_t(n);
                }
                close(c);
            }
        }
        close(listen_);
    }
    ~ChildServer() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::string BaseAddress() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/vocello/";
    }

  private:
    int listen_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Whole poll ticks, each fetching and rendering a reply of `lines` lines; between two ticks the
// scroll timer's step brings the view to its end and the main loop passes once, drawing it, as
// in the program. For the instructions a line, run under
//   valgrind --tool=callgrind --toggle-collect='TVocello::Timer1Timer(TObject*)'
// and divide the total by the counter `ticks` times the number of lines; with
// --toggle-collect='TApplication::ProcessMessages()' instead, the total over `ticks` is the
// drawing's cost a tick.
void BM_PollTick(benchmark::State& state) {
    const int lines = int(state.range(0));
    std::string body = "100#";
    for (int i = 0; i < lines; ++i)
        body += (i % 4 == 3 ? kPictureLine : kLine) + "#";
    ChildServer server(body);
    TVocello* form = OpenWindow();
    ServerBase = server.BaseAddress();
    TRichView* view = form->RichView1;
    Fill(4); // a window measures its fonts once, with its first lines
    int ticks = 0;
    for (auto _ : state) {
        form->Timer1Timer(form->Timer1);
        form->Timer1->SetEnabled(false); // this loop is the only one to tick
        ++ticks;
        view->ScrollTo(view->VScrollMax());
        Application->ProcessMessages();
    }
    Application->ProcessMessages();
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["ticks"] = ticks;
    state.counters["lines_held"] = double(view->LineCount());
    delete form;
}
BENCHMARK(BM_PollTick)->Arg(1000)->ArgName("lines")->Iterations(20)->Unit(benchmark::kMillisecond);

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
