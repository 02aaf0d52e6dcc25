// Plays N users of the messenger against vocello-server on loopback, at the clients' own
// rates: the conversation poll every second, the command poll every 6 s, the user list every
// 5 s, the presence refresh every 30 s. Each user has its own loopback source address (the
// server binds identity to it) and one kept-alive connection. Latency counts from the moment
// a request fell due, so a slow server cannot hide its queue.
//
// With --guess-addresses A, a password-guessing flood runs beside them during the measured
// time: C connections from each of A addresses (127.2.a.1) send wrong logins for u0 back to
// back. --logins-per-s R adds first logins of accounts nobody used yet, each from its own
// address, which cost the server a password hash; --refresh-every S refreshes more often than
// the clients do, to have enough refreshes to count.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

enum Kind { kLogin, kPop, kPopCmd, kUserList, kRefresh, kFreshLogin, kGuess, kKinds };
const char* kKindName[kKinds] = {"login",       "pop.php",   "pop_cmd.php", "userlst.php",
                                 "refresh.php", "login.php", "guess"};
// The periodic kinds, kPop to kRefresh, at the clients' intervals.
constexpr int kPeriodicEnd = kFreshLogin;

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// due stays as set in Enqueue until the reply has been read, so waiting in the queue and being
// sent again both count as latency.
struct Request {
    Kind kind;
    double due;
};

// A user has at most one request on the wire: the front of queue stays there until its reply is
// complete, and inFlight holds the others back.
struct User {
    int index = 0;
    std::string name, peer;
    sockaddr_in source{};
    int fd = -1;
    long cursor = 0, commandCursor = 0;
    std::deque<Request> queue;
    bool inFlight = false;
    std::string out, in;
    size_t sent = 0;
};

// Compared by time alone; with std::greater this makes timers_ give the earliest entry first.
struct Due {
    double at;
    int user;
    Kind kind;
    bool operator>(const Due& o) const { return at > o.at; }
};

struct Options {
    int port = 0;
    int users = 100;
    double warmup = 3, duration = 10;
    std::string password = "pw";
    double refreshEvery = 30;
    int guessAddresses = 0, guessConnections = 64;
    double loginsPerSecond = 0;
};

class Load {
  public:
    explicit Load(const Options& o) : o_(o) {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        interval_[kPop] = 1.0;
        interval_[kPopCmd] = 6.0;
        interval_[kUserList] = 5.0;
        interval_[kRefresh] = o.refreshEvery;
        // 127.1.x.y: one loopback address per user; 127.3.x.y for the first logins.
        for (int i = 0; i < o.users; ++i)
            Add("u" + std::to_string(i), "u" + std::to_string(i ^ 1), 1, i);
        freshLogins_ = static_cast<int>(o.loginsPerSecond * (o.warmup + o.duration));
        for (int k = 0; k < freshLogins_; ++k)
            Add("u" + std::to_string(o.users + k), "", 3, k);
        // The clients refresh on a connection of their own, beside their polls.
        refreshBase_ = static_cast<int>(users_.size());
        for (int i = 0; i < o.users; ++i)
            Add("u" + std::to_string(i), "", 1, i);
        // 127.2.a.1: the guessers, guessConnections connections from each address.
        firstGuesser_ = static_cast<int>(users_.size());
        for (int a = 0; a < o.guessAddresses; ++a)
            for (int c = 0; c < o.guessConnections; ++c)
                Add("u0", "", 2, a * 250);
    }

    bool Run() {
        // Every user logs in first; the measured run starts once all are present.
        // At most 256 logins under way, as a crowd of clients would trickle in; one that the
        // server turns away as busy goes to the back of the line.
        for (int i = 0; i < o_.users; ++i)
            loginLine_.push_back(i);
        while (loggedIn_ < o_.users && Now() < start_ + 120) {
            while (loginsOut_ < 256 && !loginLine_.empty()) {
                ++loginsOut_;
                Enqueue(users_[static_cast<size_t>(loginLine_.front())], kLogin, Now());
                loginLine_.pop_front();
            }
            Poll(Now() + 0.05);
        }
        if (loggedIn_ < o_.users) {
            std::fprintf(stderr, "only %d of %d users logged in\n", loggedIn_, o_.users);
            return false;
        }
        std::mt19937 rng(42);
        double t0 = Now();
        for (int i = 0; i < o_.users; ++i)
            for (int k = kPop; k < kPeriodicEnd; ++k) {
                std::uniform_real_distribution<double> phase(0, interval_[k]);
                timers_.push(
                    {t0 + phase(rng), k == kRefresh ? refreshBase_ + i : i, static_cast<Kind>(k)});
            }
        for (int k = 0; k < freshLogins_; ++k)
            timers_.push({t0 + k / o_.loginsPerSecond, o_.users + k, kFreshLogin});
        for (int i = firstGuesser_; i < static_cast<int>(users_.size()); ++i)
            timers_.push({t0, i, kGuess});
        measureFrom_ = t0 + o_.warmup;
        measureTo_ = measureFrom_ + o_.duration;
        while (Now() < measureTo_) {
            double now = Now();
            while (!timers_.empty() && timers_.top().at <= now) {
                Due d = timers_.top();
                timers_.pop();
                Enqueue(users_[static_cast<size_t>(d.user)], d.kind, d.at);
                if (d.kind < kPeriodicEnd)
                    timers_.push({d.at + interval_[d.kind], d.user, d.kind});
            }
            Poll(timers_.empty() ? now + 0.01 : std::min(timers_.top().at, measureTo_));
        }
        // What fell due in the measured time and is still unanswered counts at its age now,
        // so that a server that answers nothing cannot show a short tail.
        double end = Now();
        for (User& u : users_)
            for (const Request& r : u.queue)
                if (r.kind != kGuess && r.due >= measureFrom_ && r.due < measureTo_) {
                    latency_[r.kind].push_back(end - r.due);
                    ++unanswered_[r.kind];
                }
        return true;
    }

    void Report() const {
        std::vector<double> all;
        for (int k = kPop; k < kPeriodicEnd; ++k)
            all.insert(all.end(), latency_[k].begin(), latency_[k].end());
        auto pct = [](std::vector<double> v, double p) {
            if (v.empty())
                return 0.0;
            std::sort(v.begin(), v.end());
            return v[std::min(v.size() - 1,
                              static_cast<size_t>(p * static_cast<double>(v.size())))];
        };
        std::printf("users=%d requests_per_s=%.0f p50_ms=%.3f p99_ms=%.3f max_ms=%.3f errors=%ld\n",
                    o_.users, static_cast<double>(all.size()) / o_.duration, pct(all, 0.5) * 1e3,
                    pct(all, 0.99) * 1e3, pct(all, 1.0) * 1e3, errors_);
        for (int k = kPop; k < kGuess; ++k)
            if (!latency_[k].empty())
                std::printf("  %-12s n=%zu p50_ms=%.3f p99_ms=%.3f max_ms=%.3f unanswered=%ld\n",
                            kKindName[k], latency_[k].size(), pct(latency_[k], 0.5) * 1e3,
                            pct(latency_[k], 0.99) * 1e3, pct(latency_[k], 1.0) * 1e3,
                            unanswered_[k]);
        if (o_.guessAddresses > 0)
            std::printf("  guesses from %d addresses x %d connections: %.1f answered/s (DENIED "
                        "%ld, 503 %ld, other %ld), %ld connections lost\n",
                        o_.guessAddresses, o_.guessConnections,
                        static_cast<double>(guessDenied_ + guessBusy_ + guessOther_) / o_.duration,
                        guessDenied_, guessBusy_, guessOther_, guessLost_);
    }

  private:
    void Add(std::string name, std::string peer, unsigned net, int i) {
        User& u = users_.emplace_back();
        u.index = static_cast<int>(users_.size() - 1);
        u.name = std::move(name);
        u.peer = std::move(peer);
        u.source.sin_family = AF_INET;
        u.source.sin_addr.s_addr =
            htonl((127u << 24) | (net << 16) | (static_cast<unsigned>(i / 250) << 8) |
                  static_cast<unsigned>(i % 250 + 1));
    }

    std::string Target(User& u, Kind k) {
        switch (k) {
        case kLogin:
        case kFreshLogin:
            return "/vocello/login.php?user=" + u.name + "&pass=" + o_.password;
        case kGuess:
            return "/vocello/login.php?user=" + u.name + "&pass=guess" + std::to_string(++guesses_);
        case kRefresh:
            return "/vocello/refresh.php?user=" + u.name + "&pass=" + o_.password;
        case kPop:
            return "/vocello/pop.php?da=" + u.peer + "&per=" + u.name +
                   "&istante=" + std::to_string(u.cursor);
        case kPopCmd:
            return "/vocello/pop_cmd.php?per=" + u.name +
                   "&istante=" + std::to_string(u.commandCursor);
        case kUserList:
            return "/vocello/userlst.php";
        default:
            return "/";
        }
    }

    bool Connect(User& u) {
        u.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(u.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Must come before connect, which would otherwise pick the source address itself and lose
        // the one-address-per-user rule.
        if (bind(u.fd, reinterpret_cast<sockaddr*>(&u.source), sizeof u.source) != 0) {
            std::perror("bind");
            return false;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(o_.port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(u.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 &&
            errno != EINPROGRESS) {
            std::perror("connect");
            return false;
        }
        epoll_event ev{};
        // Edge-triggered: a level-triggered EPOLLOUT would report every idle socket each turn.
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.u32 = static_cast<uint32_t>(u.index);
        // Added only after connect: Linux reports EPOLLHUP for a stream socket that has not begun
        // to connect, and Poll would take that for a broken connection.
        epoll_ctl(ep_, EPOLL_CTL_ADD, u.fd, &ev);
        return true;
    }

    void Enqueue(User& u, Kind k, double due) {
        u.queue.push_back({k, due});
        if (!u.inFlight)
            SendNext(u);
    }

    void SendNext(User& u) {
        if (u.queue.empty())
            return;
        if (u.fd < 0 && !Connect(u)) {
            std::exit(1);
        }
        u.inFlight = true;
        u.out = "GET " + Target(u, u.queue.front().kind) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        u.sent = 0;
        u.in.clear();
        Flush(u);
    }

    void Flush(User& u) {
        while (u.sent < u.out.size()) {
            // With MSG_NOSIGNAL a closed connection gives an error here instead of a SIGPIPE that
            // ends the process.
            ssize_t n = send(u.fd, u.out.data() + u.sent, u.out.size() - u.sent, MSG_NOSIGNAL);
            if (n <= 0)
                return; // EAGAIN (still connecting): EPOLLOUT brings us back
            u.sent += static_cast<size_t>(n);
        }
    }

    void Reconnect(User& u) {
        if (u.fd >= 0) {
            epoll_ctl(ep_, EPOLL_CTL_DEL, u.fd, nullptr);
            close(u.fd);
            u.fd = -1;
        }
        if (!u.inFlight)
            return; // an idle connection that the server timed out: the next request reopens
        if (u.index >= firstGuesser_)
            ++guessLost_;
        else
            ++errors_;
        u.inFlight = false;
        SendNext(u); // the same request again, on a new connection
    }

    // A whole reply in u.in: status and body, or false while more is to come.
    static bool Complete(const std::string& in, int& status, std::string& body) {
        size_t end = in.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        // The status code follows the 9 characters of "HTTP/1.1 ".
        status = std::atoi(in.c_str() + 9);
        size_t length = 0;
        for (size_t p = 0; p < end;) {
            size_t eol = in.find("\r\n", p);
            if (strncasecmp(in.c_str() + p, "Content-Length:", 15) == 0)
                length = std::strtoul(in.c_str() + p + 15, nullptr, 10);
            p = eol + 2;
        }
        // The blank line takes 4 bytes: for the body "OK", with length 2, the buffer must hold end
        // + 6.
        if (in.size() < end + 4 + length)
            return false;
        body = in.substr(end + 4, length);
        return true;
    }

    void Readable(User& u) {
        char buf[65536];
        while (true) {
            ssize_t n = recv(u.fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                Reconnect(u);
                return;
            }
            if (n < 0)
                break;
            u.in.append(buf, static_cast<size_t>(n));
        }
        int status;
        std::string body;
        if (!u.inFlight || !Complete(u.in, status, body))
            return;
        Request r = u.queue.front();
        u.queue.pop_front();
        u.inFlight = false;
        double now = Now();
        bool measured = r.due >= measureFrom_ && r.due < measureTo_;
        if (r.kind == kGuess) {
            // Counted by when they were answered: under a queue the first round alone can
            // outlast the warm-up.
            if (now >= measureFrom_ && now < measureTo_)
                ++(body == "DENIED" ? guessDenied_ : status == 503 ? guessBusy_ : guessOther_);
            if (now < measureTo_)
                u.queue.push_back({kGuess, now});
            SendNext(u);
            return;
        }
        if (status != 200 || (r.kind == kFreshLogin && body != "OK" && body != "PRESENTE"))
            ++errors_;
        if (r.kind == kLogin) {
            --loginsOut_;
            if (body == "OK" || body == "PRESENTE") {
                ++loggedIn_;
            } else if (status == 503) {
                --errors_;
                loginLine_.push_back(u.index);
            } else {
                std::fprintf(stderr, "%s: login answered %d %s\n", u.name.c_str(), status,
                             body.c_str());
            }
        } else if (measured) {
            latency_[r.kind].push_back(now - r.due);
        }
        // The clients' cursor rule: raised by a reply with more than one field.
        if ((r.kind == kPop || r.kind == kPopCmd) && status == 200) {
            size_t hash = body.find('#');
            if (hash != std::string::npos && body.find('#', hash + 1) != std::string::npos) {
                long s = std::atol(body.c_str());
                long& c = r.kind == kPop ? u.cursor : u.commandCursor;
                c = std::max(c, s);
            }
        }
        SendNext(u);
    }

    void Poll(double until) {
        // Nanosecond time-outs: a millisecond tick would add its own delay to every latency.
        double wait = std::max(0.0, until - Now());
        // A wait of 1.25 s becomes 1 s and 250,000,000 ns, as tv_nsec must stay below one second.
        timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - std::floor(wait)) * 1e9)};
        epoll_event events[512];
        int n = epoll_pwait2(ep_, events, 512, &ts, nullptr);
        for (int i = 0; i < n; ++i) {
            User& u = users_[events[i].data.u32];
            if (u.fd < 0)
                continue;
            if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                Reconnect(u);
                continue;
            }
            if (events[i].events & EPOLLOUT)
                Flush(u);
            if (events[i].events & EPOLLIN)
                Readable(u);
        }
    }

    Options o_;
    std::vector<User> users_;
    int ep_;
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> timers_;
    std::vector<double> latency_[kKinds];
    double start_ = Now(), measureFrom_ = 0, measureTo_ = 0;
    int loggedIn_ = 0, loginsOut_ = 0;
    std::deque<int> loginLine_;
    long errors_ = 0;
    double interval_[kKinds] = {};
    long unanswered_[kKinds] = {};
    int freshLogins_ = 0, refreshBase_ = 0, firstGuesser_ = 0;
    long guesses_ = 0, guessDenied_ = 0, guessBusy_ = 0, guessOther_ = 0, guessLost_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    struct Number {
        const char* name;
        int* whole;
        double* real;
    };
    const Number numbers[] = {{"--port", &o.port, nullptr},
                              {"--users", &o.users, nullptr},
                              {"--warmup", nullptr, &o.warmup},
                              {"--duration", nullptr, &o.duration},
                              {"--refresh-every", nullptr, &o.refreshEvery},
                              {"--guess-addresses", &o.guessAddresses, nullptr},
                              {"--guess-connections", &o.guessConnections, nullptr},
                              {"--logins-per-s", nullptr, &o.loginsPerSecond}};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        auto n = std::find_if(std::begin(numbers), std::end(numbers),
                              [&](const Number& x) { return a == x.name; });
        if (n != std::end(numbers) && n->whole)
            *n->whole = std::atoi(argv[i + 1]);
        else if (n != std::end(numbers))
            *n->real = std::atof(argv[i + 1]);
        else if (a == "--password")
            o.password = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (o.port <= 0 || o.port > 65535 || o.users < 1 || o.users > 60000 || o.refreshEvery <= 0 ||
        o.guessAddresses < 0 || o.guessAddresses > 250 || o.guessConnections < 1 ||
        o.loginsPerSecond < 0) {
        std::fprintf(stderr, "usage: loadgen --port P --users N [--warmup S] [--duration S]\n"
                             "  [--refresh-every S] [--logins-per-s R]\n"
                             "  [--guess-addresses A] [--guess-connections C]\n");
        return 2;
    }
    Load load(o);
    if (!load.Run())
        return 1;
    load.Report();
    return 0;
}
