// Start-up and idle figures of the conversation window, each in a process of its own:
// - the time from starting a process to the first paint of its window, and its resident
//   memory then, for the conversation window and for a bare Qt window of the same size;
// - the CPU the real pop program takes while it polls a local server once a second.
#include "pop/pop_Unit1.h"
#include "tests/harness/ScriptedServer.h"
#include "ui/Application.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

long RssKB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Reports the first paint of a window on stdout, then ends the process.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("painted %ld\n", RssKB());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

  private:
    bool seen_ = false;
};

// A white window of the conversation window's size; with text, also an input line and a
// button: what the fonts cost any window with text.
int ChildPlain(int argc, char** argv, bool withText) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(673, 468);
    w.setAutoFillBackground(true);
    w.setPalette(QPalette(Qt::white));
    if (withText) { // the window owns its children
        (new QLineEdit(&w))->setGeometry(8, 424, 650, 21);
        (new QPushButton("Invia", &w))->setGeometry(576, 344, 75, 65);
    }
    FirstPaint probe;
    w.installEventFilter(&probe);
    w.show();
    return app.exec();
}

// What pop's main does, with the probe on the window.
int ChildPop(int argc, char** argv) {
    TApplication app(argc, argv);
    SetCommandLine(std::vector<AnsiString>{"pop", "alfa", "beta"});
    InitPopApplication();
    FirstPaint probe;
    Vocello->Widget()->installEventFilter(&probe);
    return Application->Run();
}

void BM_FirstPaint(benchmark::State& state, const char* mode) {
    long rssSum = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QString("--child=") + mode});
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer t;
        t.start();
        child.start();
        if (!child.waitForReadyRead(20000)) {
            state.SkipWithError("the child painted nothing");
            return;
        }
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        long rss = 0;
        std::sscanf(child.readLine().constData(), "painted %ld", &rss);
        rssSum += rss;
        child.waitForFinished(5000);
        state.SetIterationTime(seconds);
    }
    state.counters["rss_MB"] = double(rssSum) / double(state.iterations()) / 1024.0;
}
BENCHMARK_CAPTURE(BM_FirstPaint, bare_qt_window, "bare")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPaint, qt_window_with_text, "text")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstPaint, pop_window, "pop")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void BM_IdleCpuWhilePolling(benchmark::State& state) {
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        harness::ScriptedServer srv;
        srv.Reply("pop.php", 200, "0#");
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + "/bmp");
        for (int k = 0; k < 5; ++k)
            QFile::copy(QString(VOCELLO_ASSETS "/bmp/%1.bmp").arg(k),
                        dir.path() + QString("/bmp/%1.bmp").arg(k));
        QProcess pop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VOCELLO_PUBLIC_HOST", QString::fromStdString(srv.Host()));
        pop.setProcessEnvironment(env);
        pop.setWorkingDirectory(dir.path());
        pop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        pop.start(POP_PROGRAM, {"alfa", "beta"});
        if (!pop.waitForStarted(5000)) {
            state.SkipWithError("pop did not start");
            return;
        }
        harness::PumpFor(2000); // start-up done, first polls answered
        const double cpu0 = CpuSeconds(pop.processId());
        const std::size_t polls0 = srv.Requests().size();
        QElapsedTimer t;
        t.start();
        harness::PumpFor(seconds * 1000);
        const double cpu = CpuSeconds(pop.processId()) - cpu0;
        const double wall = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
        state.counters["polls_per_s"] = double(srv.Requests().size() - polls0) / wall;
        pop.kill();
        pop.waitForFinished(5000);
    }
}
BENCHMARK(BM_IdleCpuWhilePolling)
    ->Arg(10)
    ->ArgName("seconds")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child=bare") == 0)
            return ChildPlain(argc, argv, false);
        if (std::strcmp(argv[i], "--child=text") == 0)
            return ChildPlain(argc, argv, true);
        if (std::strcmp(argv[i], "--child=pop") == 0) {
            setenv("VOCELLO_PUBLIC_HOST", "127.0.0.1:9", 0); // it ends before its first poll
            return ChildPop(argc, argv);
        }
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
