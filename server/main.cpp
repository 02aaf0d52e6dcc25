// vocello-server: the back end of Vocello, and its account commands.
#include "server/Clock.h"
#include "server/HttpServer.h"
#include "server/Passwords.h"
#include "server/RequestLog.h"
#include "server/Rules.h"
#include "server/Service.h"
#include "server/Store.h"
#include "server/Terminal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sodium.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vocello::server;

namespace {

// Exit statuses: 0 done, 1 the command failed (database, unknown or existing account),
// 2 the command line or its input is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* kUsageText =
    "usage:\n"
    "  vocello-server serve [--listen HOST:PORT] [--db FILE] [--log FILE] [--port-file FILE]\n"
    "                       [--max-connections N] [--max-per-address N] [--timeout SECONDS]\n"
    "                       [--threads N] [--hash-slots N]\n"
    "  vocello-server adduser [--db FILE] NAME    (password on standard input)\n"
    "  vocello-server passwd [--db FILE] NAME     (password on standard input)\n"
    "  vocello-server deluser [--db FILE] NAME\n"
    "  vocello-server users [--db FILE]           (names of the accounts, one a line)\n";

// Prints to stderr and hands back the exit status, so a caller can report and leave with one
// return.
int Usage(const std::string& message) {
    std::fprintf(stderr, "vocello-server: %s\n%s", message.c_str(), kUsageText);
    return kUsage;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "vocello-server: %s\n", message.c_str());
    return kFailed;
}

// A non-empty environment variable wins over the macro of the same name.
std::string DefaultListen() {
    const char* env = std::getenv("VOCELLO_LOCAL_HOST");
    return env && *env ? env : VOCELLO_LOCAL_HOST;
}

// A relative XDG_DATA_HOME is passed over. With HOME=/home/u the result is
// /home/u/.local/share/vocello/vocello.db; with neither variable usable it lies below the current
// folder.
std::string DefaultDatabase() {
    std::filesystem::path dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        dir = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dir = std::filesystem::path(home) / ".local" / "share";
    else
        dir = ".";
    return (dir / "vocello" / "vocello.db").string();
}

// Option names are stored without their dashes. A repeated option keeps its last value.
struct Args {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

// "--name VALUE" or "--name=VALUE"; every option takes a value.
bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& allowed, Args& out,
               std::string& error) {
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "--" is an ordinary argument and does not end the options; so is anything with a
        // single dash.
        if (a.rfind("--", 0) != 0 || a == "--") {
            out.positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2), value;
        // Split at the first equals sign, so --db=a=b gives db the value a=b. Without one the next
        // argument is taken whatever it looks like: in "--db --log", --log is the value.
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            error = "option --" + name + " needs a value";
            return false;
        }
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            error = "unknown option --" + name;
            return false;
        }
        out.options[name] = value;
    }
    return true;
}

// An absent option is no error and leaves out at the default it came with. Accepted values run
// from 1 to 1000000.
bool ParseCount(const Args& a, const char* name, unsigned& out, std::string& error) {
    auto it = a.options.find(name);
    if (it == a.options.end())
        return true;
    char* end = nullptr;
    unsigned long v = std::strtoul(it->second.c_str(), &end, 10);
    // *end catches trailing characters, as in 12x. strtoul wraps -5 round to a huge number and
    // returns its maximum on overflow, so the upper limit refuses both.
    if (it->second.empty() || *end || v == 0 || v > 1000000) {
        error = std::string("--") + name + " wants a positive number";
        return false;
    }
    out = static_cast<unsigned>(v);
    return true;
}

// The database's path; the default folder is made when missing.
std::string DatabaseFile(const Args& a) {
    auto it = a.options.find("db");
    if (it != a.options.end())
        return it->second;
    std::string path = DefaultDatabase();
    // The default folder holds the accounts: the owner's alone.
    std::error_code ec;
    auto dir = std::filesystem::path(path).parent_path();
    if (std::filesystem::create_directories(dir, ec))
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    return path;
}

std::unique_ptr<Store> OpenStore(const std::string& path, bool readOnly = false) {
    std::string error;
    auto store = readOnly ? Store::OpenReadOnly(path, error) : Store::Open(path, error);
    if (!store)
        std::fprintf(stderr, "vocello-server: cannot open the database %s: %s\n", path.c_str(),
                     error.c_str());
    return store;
}

volatile std::sig_atomic_t g_stop = 0;

int Serve(const Args& a) {
    if (!a.positional.empty())
        return Usage("serve takes no argument " + a.positional.front());
    HttpOptions http;
    http.listen = a.options.count("listen") ? a.options.at("listen") : DefaultListen();
    unsigned hashSlots = 2;
    std::string error;
    if (!ParseCount(a, "max-connections", http.maxConnections, error) ||
        !ParseCount(a, "max-per-address", http.maxPerAddress, error) ||
        !ParseCount(a, "timeout", http.timeoutSeconds, error) ||
        !ParseCount(a, "threads", http.threads, error) ||
        !ParseCount(a, "hash-slots", hashSlots, error))
        return Usage(error);
    http.passwordThreads = hashSlots;

    RequestLog log;
    if (a.options.count("log") && !log.Open(a.options.at("log")))
        return Fail("cannot open the log " + a.options.at("log") + ": " + std::strerror(errno));
    // A test hook: a file whose number of seconds is added to the clock.
    const char* clockFile = std::getenv("VOCELLO_SERVER_CLOCK_FILE");
    Clock clock(clockFile ? clockFile : "");
    // The server keeps a summary of what it wrote in memory, so it must be the database's
    // only server. The lock is on the database file itself, so that every path to it (a link,
    // another spelling) meets it; SQLite's own locks are record locks, which a whole-file lock
    // does not meet. The descriptor stays open for the process's life, since closing any
    // descriptor of the file would drop SQLite's record locks; it is taken before SQLite opens
    // the file, so a refused server holds none to drop.
    std::string path = DatabaseFile(a);
    int lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0)
        return Fail("cannot open the database " + path + ": " + std::strerror(errno));
    if (flock(lockFd, LOCK_EX | LOCK_NB) != 0)
        return Fail("another vocello-server is serving " + path);
    auto store = OpenStore(path); // after the clock: its summary thread reads the clock
    if (!store)
        return kFailed;
    Passwords passwords(static_cast<int>(hashSlots), FastHashRequested());
    if (passwords.unknownHash().empty())
        return Fail("hashing failed at start-up (out of memory?)");
    if (!store->StartSummary([&clock] { return clock.Now(); }))
        return Fail("cannot read the database");
    Service service(*store, passwords, clock);

    // Block the stop signals before the daemon's threads start, so they inherit the mask and
    // the main thread alone takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    HttpServer server(service, log);
    if (!server.Start(http, error))
        return Fail(error);
    if (a.options.count("port-file")) {
        // Written whole under a temporary name, so a reader never sees half a number.
        std::string path = a.options.at("port-file"), tmp = path + ".tmp";
        {
            std::ofstream f(tmp, std::ios::trunc);
            f << server.port() << "\n";
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0)
            return Fail("cannot write the port file " + path);
    }
    std::fprintf(stderr, "vocello-server: listening on %s (port %u)\n", http.listen.c_str(),
                 server.port());
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
    return 0;
}

// NAME from the command line, in the locale's encoding, as the clients' Latin-1 bytes.
bool AccountName(const Args& a, const char* command, std::string& name, int& status) {
    // On false the message has been printed and status holds the exit status to return; on true
    // status is left alone.
    if (a.positional.size() != 1) {
        status = Usage(std::string(command) + " takes exactly one NAME");
        return false;
    }
    auto latin1 = LocaleToLatin1(a.positional[0]);
    if (!latin1) {
        status = Usage("the name holds a character outside Latin-1");
        return false;
    }
    // Checks the Latin-1 bytes, the form in which the name is stored and looked up.
    NameCheck check = CheckName(*latin1);
    if (check != NameCheck::Ok) {
        status = Usage(std::string("invalid name: ") + Describe(check));
        return false;
    }
    name = *latin1;
    return true;
}

int AccountCommand(const std::string& command, const Args& a) {
    if (command == "users") {
        if (!a.positional.empty())
            return Usage("users takes no argument");
        // Read only, so that a database this user may not write can still be listed; one that
        // does not exist yet is made, as by every account command.
        std::string path = DatabaseFile(a);
        std::error_code ec;
        auto store = OpenStore(path, std::filesystem::exists(path, ec));
        if (!store)
            return kFailed;
        auto users = store->Users();
        if (!users)
            return Fail("cannot read the accounts");
        for (const std::string& u : *users)
            std::printf("%s\n", Latin1ToLocale(u).c_str());
        return 0;
    }
    std::string name;
    int status = 0;
    if (!AccountName(a, command.c_str(), name, status))
        return status;
    std::string shown = Latin1ToLocale(name);
    if (command == "deluser") {
        auto store = OpenStore(DatabaseFile(a));
        if (!store)
            return kFailed;
        Outcome o = store->DeleteUser(name);
        if (o == Outcome::NotFound)
            return Fail("no account named " + shown);
        return o == Outcome::Ok ? 0 : Fail("cannot delete the account");
    }
    auto store = OpenStore(DatabaseFile(a));
    if (!store)
        return kFailed;
    // Checked before the password is asked for, so a typo costs no typing.
    std::string existing;
    Outcome found = store->PasswordHash(name, existing);
    if (found == Outcome::Error)
        return Fail("cannot read the accounts");
    if (command == "adduser" && found == Outcome::Ok)
        return Fail("an account named " + shown + " exists already");
    if (command == "passwd" && found == Outcome::NotFound)
        return Fail("no account named " + shown);
    std::string error;
    auto password = ReadPassword("Password for " + shown + ": ", true, error);
    if (!password)
        return Usage(error);
    Passwords passwords(1, FastHashRequested());
    std::string hash = passwords.Hash(*password);
    sodium_memzero(password->data(), password->size());
    if (hash.empty())
        return Fail("hashing the password failed (out of memory?)");
    Outcome o = command == "adduser" ? store->AddUser(name, hash) : store->SetPassword(name, hash);
    if (o == Outcome::Exists)
        return Fail("an account named " + shown + " exists already");
    if (o == Outcome::NotFound)
        return Fail("no account named " + shown);
    return o == Outcome::Ok ? 0 : Fail("cannot write the account");
}

} // namespace

// The set-up order counts: the umask before any file is created, the locale before names are
// converted, libsodium before anything is hashed.
int main(int argc, char** argv) {
    // The database, its WAL and the log hold accounts and conversations: owner only.
    umask(0077);
    InitLocale();
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0)
        return Fail("libsodium did not initialise");
    if (argc < 2)
        return Usage("no command given");
    std::string command = argv[1];
    // Help that was asked for goes to standard output with status 0; the same text after a mistake
    // goes to stderr with status 2.
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s", kUsageText);
        return 0;
    }
    Args a;
    std::string error;
    if (command == "serve") {
        // Parsing starts at 2, past the program name and the command. Each command passes its own
        // list of options, so --log with adduser is refused as unknown.
        if (!ParseArgs(argc, argv, 2,
                       {"listen", "db", "log", "port-file", "max-connections", "max-per-address",
                        "timeout", "threads", "hash-slots"},
                       a, error))
            return Usage(error);
        return Serve(a);
    }
    if (command == "adduser" || command == "passwd" || command == "deluser" || command == "users") {
        if (!ParseArgs(argc, argv, 2, {"db"}, a, error))
            return Usage(error);
        return AccountCommand(command, a);
    }
    return Usage("unknown command " + command);
}
