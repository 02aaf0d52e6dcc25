/*
 * Answers the scripts: it checks the parameters, calls the Store and turns the Outcome into a
 * status and a short body. The password scripts go through StartLogin and, when that leaves no
 * reply, FinishLogin; both end in Present once the password is known to match. Present raises
 * generation_ when the list of present users changes, which makes UserList rebuild its cached
 * text. The push and pop scripts check no password: they pass the caller's address to the Store,
 * whose NotPresent becomes a 403.
 */
#include "server/Service.h"

#include "server/Clock.h"
#include "server/Passwords.h"
#include "server/Rules.h"
#include "server/Store.h"

#include <arpa/inet.h>
#include <array>
#include <cstring>

namespace vocello::server {

namespace {

Reply Ok(std::string body) {
    return {200, std::move(body)};
}
Reply Bad(const std::string& why) {
    return {400, "Bad Request: " + why};
}
Reply Refused() {
    return {403, "Forbidden: not logged in from this address"};
}
Reply Unavailable() {
    return {503, "Service Unavailable"};
}

// The pointer leads into the map, so it holds only while the request's Params live.
const std::string* Get(const Params& p, const char* name) {
    auto it = p.find(name);
    return it == p.end() ? nullptr : &it->second;
}

// Fetches the named parameters, all required; on a miss fills the reply.
template <size_t N>
bool Require(const Params& p, const std::array<const char*, N>& names,
             std::array<const std::string*, N>& out, Reply& reply) {
    for (size_t i = 0; i < N; ++i) {
        out[i] = Get(p, names[i]);
        if (!out[i]) {
            reply = Bad(std::string("missing parameter ") + names[i]);
            return false;
        }
    }
    return true;
}

// A name parameter that must hold a valid user name.
bool CheckUser(const std::string& value, const char* param, Reply& reply) {
    NameCheck c = CheckName(value);
    if (c == NameCheck::Ok)
        return true;
    reply = Bad(std::string(param) + ": " + Describe(c));
    return false;
}

std::string PollBody(const PollResult& r) {
    std::string body = std::to_string(r.serial);
    body.push_back('#');
    body.append(r.items);
    return body;
}

Reply FromPoll(const PollResult& r) {
    switch (r.outcome) {
    case Outcome::Ok:
        return Ok(PollBody(r));
    case Outcome::NotPresent:
        return Refused();
    default:
        return Unavailable();
    }
}

// The default takes in every other Outcome, so a new one turns into 503 unless it gets a case
// here.
Reply FromWrite(Outcome o) {
    switch (o) {
    case Outcome::Ok:
        return Ok("OK");
    case Outcome::NotPresent:
        return Refused();
    default:
        return Unavailable();
    }
}

enum { kLogin, kRefresh, kLogout };

} // namespace

std::string AddressGroup(const std::string& address) {
    in6_addr a;
    if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &a) != 1)
        return address;
    // Zeroes the low 8 of the 16 bytes, so addresses that differ only in that half give the same
    // key.
    std::memset(a.s6_addr + 8, 0, 8);
    char buf[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &a, buf, sizeof buf) ? std::string(buf) + "/64" : address;
}

Service::Service(Store& store, Passwords& passwords, const Clock& clock)
    : store_(store), passwords_(passwords), clock_(clock) {}

// Must list the same names as the branches in Handle: one added here alone would count as known
// and still get 404.
bool Service::KnownScript(const std::string& s) {
    static const std::array<const char*, 9> kScripts = {
        "login.php",   "refresh.php", "logout.php", "userlst.php", "push_cmd.php",
        "pop_cmd.php", "push.php",    "pop.php",    "pop_g.php"};
    for (const char* k : kScripts)
        if (s == k)
            return true;
    return false;
}

bool Service::ChecksPassword(const std::string& s) {
    return s == "login.php" || s == "refresh.php" || s == "logout.php";
}

Reply Service::Handle(const std::string& script, const Params& params, const std::string& address) {
    if (ChecksPassword(script)) {
        LoginCheck check = StartLogin(script, params, address);
        bool wrong = false;
        return check.reply ? *check.reply : FinishLogin(check, address, wrong);
    }
    if (script == "userlst.php")
        return UserList();
    if (script == "push_cmd.php")
        return PushCommand(params, address);
    if (script == "pop_cmd.php")
        return PopCommand(params, address);
    if (script == "push.php")
        return Push(params, address);
    if (script == "pop.php")
        return Pop(params, address, false);
    if (script == "pop_g.php")
        return Pop(params, address, true);
    return {404, "Not Found"};
}

LoginCheck Service::StartLogin(const std::string& script, const Params& p,
                               const std::string& address) {
    LoginCheck c;
    // Expects a script for which ChecksPassword is true: any other name would be taken as a
    // logout.
    c.which = script == "login.php" ? kLogin : script == "refresh.php" ? kRefresh : kLogout;
    c.queueKey = AddressGroup(address);
    Reply reply;
    std::array<const std::string*, 2> v;
    if (!Require(p, std::array{"user", "pass"}, v, reply)) {
        c.reply = reply;
        return c;
    }
    c.user = *v[0];
    c.pass = *v[1];
    // The first test that fails decides: a user of 33 bytes is a 400, while an empty name, or a
    // short one with a forbidden byte, gets status 200 with DENIED. The Store is not asked in
    // these cases.
    if (c.user.size() > kMaxName)
        c.reply = Bad("user: name longer than 32 bytes");
    else if (c.pass.size() > kMaxPassword)
        c.reply = Bad("pass longer than 256 bytes");
    // No account can hold an invalid name, so such a login is simply refused; the rule is
    // public, so the quick answer tells nothing.
    else if (!ValidName(c.user))
        c.reply = Ok("DENIED");
    if (c.reply)
        return c;
    Outcome found = store_.PasswordHash(c.user, c.hash);
    // NotFound is no failure here: it goes on as an unknown name, so that FinishLogin can spend
    // the time of a real check on it.
    if (found != Outcome::Ok && found != Outcome::NotFound) {
        c.reply = Unavailable();
        return c;
    }
    c.known = found == Outcome::Ok;
    // A free name takes the same look-up, against the stand-in hash, and never matches.
    bool remembered =
        passwords_.Remembered(c.user, c.known ? c.hash : passwords_.unknownHash(), c.pass);
    if (remembered && c.known)
        c.reply = Present(c, address);
    return c;
}

// Needs a check whose reply is empty. It works from the copies in the check, so the request's
// Params need not live until now. wrongPassword speaks only of the password: it stays false when
// that matched and Present still answers DENIED or 503.
Reply Service::FinishLogin(const LoginCheck& c, const std::string& address, bool& wrongPassword) {
    wrongPassword = false;
    if (!c.known) {
        // As costly as a wrong password, so the reply time does not tell the name is free.
        passwords_.VerifyUnknown(c.user, c.pass);
        wrongPassword = true;
        return Ok("DENIED");
    }
    if (!passwords_.Verify(c.user, c.hash, c.pass)) {
        wrongPassword = true;
        return Ok("DENIED");
    }
    return Present(c, address);
}

// The presence change of a login, refresh or logout whose password was right.
Reply Service::Present(const LoginCheck& c, const std::string& address) {
    int64_t now = clock_.Now();
    Outcome o = c.which == kLogin     ? store_.Login(c.user, c.hash, address, now)
                : c.which == kRefresh ? store_.Refresh(c.user, c.hash, address, now)
                                      : store_.Logout(c.user, c.hash);
    // Ok means the list of present users changed (a new presence, or one ended).
    if (o == Outcome::Ok)
        generation_.fetch_add(1);
    switch (o) {
    case Outcome::Ok:
        return Ok("OK");
    case Outcome::AlreadyPresent:
        // A repeated login is told PRESENTE; the same outcome of a refresh or logout is a plain
        // OK. Neither raises generation_, so the cached list stays.
        return Ok(c.which == kLogin ? "PRESENTE" : "OK");
    case Outcome::Denied:
        return Ok("DENIED");
    default:
        return Unavailable();
    }
}

Reply Service::UserList() {
    int64_t now = clock_.Now();
    // Read before the query, so a change that lands during it is not lost. If 5 is read here and a
    // login raises it to 6 meanwhile, the list is stored under 5 and the next call that finds 6
    // does not take it as current.
    uint64_t generation = generation_.load();
    {
        std::lock_guard lock(listMutex_);
        if (listBody_ && listTime_ == now && listGeneration_ == generation)
            return Ok(*listBody_);
        // One thread builds the new list; the others meanwhile answer with the last one
        // rather than each block its own connections on the same query.
        if (listBody_ && listBuilding_)
            return Ok(*listBody_);
        // Until a first list exists there is nothing to fall back on, so several threads may get
        // here at once and each run the query.
        listBuilding_ = true;
    }
    auto names = store_.PresentUsers(now);
    if (!names) {
        std::lock_guard lock(listMutex_);
        // Cleared on failure too: otherwise, once a list exists, later callers would be sent the
        // old one and none would rebuild it.
        listBuilding_ = false;
        return Unavailable();
    }
    auto body = std::make_shared<std::string>();
    // Each name is followed by '#', the last one too: a and b give a#b#, and nobody present gives
    // an empty body.
    for (const std::string& n : *names) {
        body->append(n);
        body->push_back('#');
    }
    std::lock_guard lock(listMutex_);
    listBuilding_ = false;
    listTime_ = now;
    listGeneration_ = generation;
    listBody_ = body;
    return Ok(*body);
}

Reply Service::PushCommand(const Params& p, const std::string& address) {
    Reply reply;
    std::array<const std::string*, 3> v;
    if (!Require(p, std::array{"per", "cmd", "nome"}, v, reply))
        return reply;
    if (!CheckUser(*v[0], "per", reply) || !CheckUser(*v[2], "nome", reply))
        return reply;
    if (!ValidCommandWord(*v[1]))
        return Bad("cmd: 1 to 32 bytes without hash sign or control bytes");
    return FromWrite(store_.PushCommand(*v[0], *v[1], *v[2], address, clock_.Now()));
}

Reply Service::PopCommand(const Params& p, const std::string& address) {
    Reply reply;
    std::array<const std::string*, 2> v;
    if (!Require(p, std::array{"per", "istante"}, v, reply))
        return reply;
    if (!CheckUser(*v[0], "per", reply))
        return reply;
    auto after = ParseSerial(*v[1]);
    if (!after)
        return Bad("istante: not a 32-bit decimal integer");
    return FromPoll(store_.PollCommands(*v[0], address, *after, clock_.Now()));
}

Reply Service::Push(const Params& p, const std::string& address) {
    Reply reply;
    std::array<const std::string*, 3> v;
    if (!Require(p, std::array{"da", "per", "mess"}, v, reply))
        return reply;
    // The sender substituted the whole request; the names go back to what they were, the
    // text stays as it came and the reader's window undoes it.
    std::string from = UndoSubstitution(*v[0]);
    std::string to = UndoSubstitution(*v[1]);
    // Checked only after the substitution is undone, because CheckName refuses 0xE7 and 0xB0: a
    // name sent with 0xE7 for its space passes as the name with the space.
    if (!CheckUser(from, "da", reply))
        return reply;
    // The global room is let through first, since CheckName refuses its name as reserved. As a
    // sender it stays refused.
    if (to != kGlobalRoom && !CheckUser(to, "per", reply))
        return reply;
    if (v[2]->size() > kMaxMessage)
        return Bad("mess longer than 2048 bytes");
    // Each '#' becomes one byte, so the text keeps the length just checked.
    return FromWrite(
        store_.PushLine(from, RoomKey(from, to), ReplaceHashes(*v[2]), address, clock_.Now()));
}

Reply Service::Pop(const Params& p, const std::string& address, bool global) {
    Reply reply;
    std::array<const std::string*, 3> v;
    if (!Require(p, std::array{"da", "per", "istante"}, v, reply))
        return reply;
    // Here "per" is the caller and "da" the other party, while in Push the caller is "da". To read
    // what a wrote, b sends da=a and per=b.
    const std::string& peer = *v[0];
    const std::string& reader = *v[1];
    auto after = ParseSerial(*v[2]);
    if (!after)
        return Bad("istante: not a 32-bit decimal integer");
    if (global) {
        // Anyone may read the room, even a window started before any login (empty name).
        if (reader.size() > kMaxName || peer.size() > kMaxName)
            return Bad("name longer than 32 bytes");
        return FromPoll(store_.PollLines(std::string(kGlobalRoom), reader, false, address, *after,
                                         clock_.Now()));
    }
    if (!CheckUser(peer, "da", reply) || !CheckUser(reader, "per", reply))
        return reply;
    // RoomKey puts the two names in byte order, so both parties reach the same conversation
    // whichever of them asks.
    return FromPoll(
        store_.PollLines(RoomKey(peer, reader), reader, true, address, *after, clock_.Now()));
}

} // namespace vocello::server
