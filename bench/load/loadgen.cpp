// Plays N users of the messenger against vocello-server on loopback, at the clients' own
// rates: the conversation poll every second, the command poll every 6 s, the user list every
// 5 s, the presence refresh every 30 s. Each user has its own loopback source address (the
// server binds identity to it) and one kept-alive connection. Latency counts from the moment
// a request fell due, so a slow server cannot hide its queue.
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

// kLogin comes first so that loops from kPop up to kKinds cover the four timed requests and leave
// logins out; kKinds itself only sizes the tables.
enum Kind { kLogin, kPop, kPopCmd, kUserList, kRefresh, kKinds };
const char* kKindName[kKinds] = {"login", "pop.php", "pop_cmd.php", "userlst.php", "refresh.php"};
// Seconds between two requests of one kind from one user. Login has 0 because it goes through
// loginLine_, never through timers_.
const double kInterval[kKinds] = {0, 1.0, 6.0, 5.0, 30.0};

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
    unsigned port = 0;
    int users = 100;
    double warmup = 3, duration = 10;
    std::string password = "pw";
};

// One thread drives all users. Run feeds Enqueue, SendNext puts one request per user on the wire,
// and Poll hands socket events to Flush and Readable, which notes the latency and starts the next
// request. users_ gets its full size in the constructor and must not be resized later, since
// timers and epoll events hold indexes into it.
class Load {
  public:
    explicit Load(const Options& o) : o_(o), users_(static_cast<size_t>(o.users)) {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        for (int i = 0; i < o.users; ++i) {
            User& u = users_[static_cast<size_t>(i)];
            u.index = i;
            u.name = "u" + std::to_string(i);
            u.peer = "u" + std::to_string(i ^ 1);
            u.source.sin_family = AF_INET;
            // 127.1.x.y: one loopback address per user.
            u.source.sin_addr.s_addr =
                htonl((127u << 24) | (1u << 16) | (static_cast<unsigned>(i / 250) << 8) |
                      static_cast<unsigned>(i % 250 + 1));
        }
    }

    bool Run() {
        // Every user logs in first; the measured run starts once all are present.
        // At most 256 logins under way, as a crowd of clients would trickle in; one that the
        // server turns away as busy goes to the back of the line.
        for (User& u : users_)
            loginLine_.push_back(u.index);
        // Readable, called under Poll, changes both counters. A login refused with anything but
        // 503 is not tried again, so loggedIn_ stays short and the loop runs on to the limit of
        // 120 s after construction.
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
        for (User& u : users_)
            for (int k = kPop; k < kKinds; ++k) {
                // A random first point within the interval spreads the users out; from a common
                // start, 100 users would send 100 pop.php polls at the same instant every second.
                std::uniform_real_distribution<double> phase(0, kInterval[k]);
                timers_.push({t0 + phase(rng), u.index, static_cast<Kind>(k)});
            }
        measureFrom_ = t0 + o_.warmup;
        measureTo_ = measureFrom_ + o_.duration;
        while (Now() < measureTo_) {
            double now = Now();
            while (!timers_.empty() && timers_.top().at <= now) {
                Due d = timers_.top();
                timers_.pop();
                Enqueue(users_[static_cast<size_t>(d.user)], d.kind, d.at);
                // Counted from the last due time, not from now: a pop due at 10.0 and picked up at
                // 10.3 is next due at 11.0, so lateness neither lowers the rate nor drops a poll.
                timers_.push({d.at + kInterval[d.kind], d.user, d.kind});
            }
            Poll(timers_.empty() ? now + 0.01 : std::min(timers_.top().at, measureTo_));
        }
        return true;
    }

    void Report() const {
        std::vector<double> all;
        for (int k = kPop; k < kKinds; ++k)
            all.insert(all.end(), latency_[k].begin(), latency_[k].end());
        // v is a copy because it gets sorted. The index is held to the last element, so p = 1.0
        // gives the maximum; with 4 samples, p = 0.5 gives index 2, the third smallest.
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
        for (int k = kPop; k < kKinds; ++k)
            std::printf("  %-12s n=%zu p50_ms=%.3f p99_ms=%.3f\n", kKindName[k], latency_[k].size(),
                        pct(latency_[k], 0.5) * 1e3, pct(latency_[k], 0.99) * 1e3);
    }

  private:
    // Called when the request is sent, not when it is queued, so a poll that waited behind another
    // carries the cursor raised by that reply.
    std::string Target(User& u, Kind k) {
        switch (k) {
        case kLogin:
            return "/vocello/login.php?user=" + u.name + "&pass=" + o_.password;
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

    // Also serves a connection that drops while idle: SendNext then finds an empty queue and fd
    // stays -1 until the next Enqueue. A login sent again from here keeps its place in loginsOut_.
    void Reconnect(User& u) {
        if (u.fd >= 0) {
            epoll_ctl(ep_, EPOLL_CTL_DEL, u.fd, nullptr);
            close(u.fd);
            u.fd = -1;
        }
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
        // Edge-triggered epoll reports new arrivals only, so read until EAGAIN; bytes left in the
        // socket would bring no event of their own.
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
        if (status != 200)
            ++errors_;
        if (r.kind == kLogin) {
            --loginsOut_;
            if (body == "OK" || body == "PRESENTE") {
                ++loggedIn_;
            } else if (status == 503) {
                // Takes back the count made just above for a status other than 200, as a busy
                // server is no error at login. Run gives the repeated login a new due time.
                --errors_;
                loginLine_.push_back(u.index);
            } else {
                std::fprintf(stderr, "%s: login answered %d %s\n", u.name.c_str(), status,
                             body.c_str());
            }
        } else if (r.due >= measureFrom_ && r.due < measureTo_) {
            latency_[r.kind].push_back(now - r.due);
        }
        // The clients' cursor rule: raised by a reply with more than one field.
        if ((r.kind == kPop || r.kind == kPopCmd) && status == 200) {
            // "123#a#" raises a cursor of 120 to 123, since atol stops at the first '#'; "123#"
            // has a single separator and changes nothing.
            size_t hash = body.find('#');
            if (hash != std::string::npos && body.find('#', hash + 1) != std::string::npos) {
                long s = std::atol(body.c_str());
                long& c = r.kind == kPop ? u.cursor : u.commandCursor;
                c = std::max(c, s);
            }
        }
        // Comes after the cursor update, so that a poll already waiting asks from the new
        // position.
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
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    // Options are read in pairs; a last word with no value after it is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--port")
            o.port = static_cast<unsigned>(std::atoi(argv[i + 1]));
        else if (a == "--users")
            o.users = std::atoi(argv[i + 1]);
        else if (a == "--warmup")
            o.warmup = std::atof(argv[i + 1]);
        else if (a == "--duration")
            o.duration = std::atof(argv[i + 1]);
        else if (a == "--password")
            o.password = argv[i + 1];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    // atoi gives 0 for text that is no number, which is refused here for both port and users. The
    // upper limit keeps i / 250 at 239 or less, so it fits one octet of the source address.
    if (o.port == 0 || o.users < 1 || o.users > 60000) {
        std::fprintf(stderr, "usage: loadgen --port P --users N [--warmup S] [--duration S]\n");
        return 2;
    }
    Load load(o);
    if (!load.Run())
        return 1;
    load.Report();
    return 0;
}
