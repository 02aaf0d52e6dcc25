// Reply splitting and request building, the work every poll tick does.
#include "protocol/Protocol.h"

#include <benchmark/benchmark.h>

namespace {

// A poll reply of about 1 MiB: a serial number, then lines of `lineLength` bytes.
protocol::Bytes MakeReply(std::size_t lineLength) {
    // Goes past the mark by less than one line: with lineLength 8, 116,508 pieces of 9 bytes bring
    // the 7 starting bytes to 1,048,579.
    protocol::Bytes reply = "123456#";
    protocol::Bytes line(lineLength, 'x');
    for (std::size_t i = 0; i < line.size(); i += 7)
        line[i] = '\xE7';
    while (reply.size() < (1u << 20))
        reply += line + "#";
    return reply;
}

void BM_SplitFields1MiB(benchmark::State& state) {
    const protocol::Bytes reply = MakeReply(std::size_t(state.range(0)));
    // Kept outside the loop so that one vector serves every iteration; the counter below reads
    // what the last call left in it.
    std::vector<protocol::Bytes> fields;
    for (auto _ : state) {
        protocol::SplitFields(reply, fields);
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(reply.size()));
    state.counters["fields"] = double(fields.size());
}
// Nearly the same bytes cut into 116,508 lines at length 8 but only 256 at 4096, which sets the
// cost per field against the cost per byte.
BENCHMARK(BM_SplitFields1MiB)->Arg(8)->Arg(80)->Arg(4096);

void BM_BuildPollRequest(benchmark::State& state) {
    const protocol::Bytes base = "http://127.0.0.1:8437/vocello/";
    for (auto _ : state) {
        auto r = protocol::BuildRequest(base, "pop.php",
                                        {{"da", "beta"}, {"per", "alfa"}, {"istante", "123456"}});
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_BuildPollRequest);

void BM_BuildSendRequest(benchmark::State& state) {
    const protocol::Bytes base = "http://127.0.0.1:8437/vocello/";
    // A typed line at the input's length limit, with spaces, "+" and bytes to encode.
    protocol::Bytes mess;
    // A piece has 13 bytes, so the loop stops after 13 pieces, at 169, and resize cuts the last
    // one down to "ciao".
    while (mess.size() < 160)
        mess += "ciao a+b & \xE8 ";
    mess.resize(160);
    for (auto _ : state) {
        auto r = protocol::BuildSendRequest(base, "push.php",
                                            {{"da", "alfa"}, {"per", "GLOBALE"}, {"mess", mess}});
        benchmark::DoNotOptimize(r.data());
    }
}
BENCHMARK(BM_BuildSendRequest);

void BM_UndoSubstitutionLine(benchmark::State& state) {
    protocol::Bytes line(160, 'x');
    // Changes 32 of the 160 bytes, at positions 0, 5 and so on up to 155.
    for (std::size_t i = 0; i < line.size(); i += 5)
        line[i] = '\xE7';
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::UndoSubstitution(line));
}
BENCHMARK(BM_UndoSubstitutionLine);

} // namespace
