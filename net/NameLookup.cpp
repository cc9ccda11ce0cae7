#include "net/NameLookup.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace tolvane {
namespace {

using Clock = std::chrono::steady_clock;

struct Lookup {
    std::string host;
    bool done = false;
    int result = kNetFailed;
    std::vector<NetAddress> addresses;
    Clock::time_point finished;
};

struct Lookups {
    std::mutex lock;
    // Running lookups, and finished ones while they still answer their name.
    std::map<std::string, std::shared_ptr<Lookup>> byName;
    // The running lookup of each control, by its waker's id (a control may end while its lookup
    // runs, and a new one's waker take its address).
    std::map<uint64_t, std::shared_ptr<Lookup>> byOwner;
    int running = 0;
    NameResolver resolver = nullptr;
};

// Never destroyed: a lookup thread may still end while the process exits.
Lookups& State() {
    static Lookups& state = *new Lookups;
    return state;
}

bool Answers(const Lookup& lookup, Clock::time_point now) {
    return !lookup.done || now - lookup.finished < std::chrono::milliseconds(kLookupCacheMs);
}

void Purge(Lookups& s, Clock::time_point now) {
    for (auto it = s.byName.begin(); it != s.byName.end();) {
        it = Answers(*it->second, now) ? std::next(it) : s.byName.erase(it);
    }
    for (auto it = s.byOwner.begin(); it != s.byOwner.end();) {
        it = it->second->done ? s.byOwner.erase(it) : std::next(it);
    }
}

void RunLookup(const std::shared_ptr<Lookup>& lookup, NameResolver resolver) {
    std::vector<NetAddress> addresses;
    int result = kNetFailed;
    try {
        result = resolver ? resolver(lookup->host, &addresses)
                          : NetLookupAddresses(lookup->host, &addresses);
    } catch (const std::bad_alloc&) {
        addresses.clear();
    }
    Lookups& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    lookup->addresses.swap(addresses);
    lookup->result = result == 0 && !lookup->addresses.empty() ? 0 : kNetFailed;
    lookup->done = true;
    lookup->finished = Clock::now();
    --s.running;
}

// Under the lock: the lookup that answers host, started when none does and one may start; null
// when the caller has to wait. *failed when no thread could be made.
std::shared_ptr<Lookup> FindOrStart(Lookups& s, const std::string& host, const NetWaker* owner,
                                    bool* failed) {
    Purge(s, Clock::now());
    auto named = s.byName.find(host);
    if (named != s.byName.end()) {
        if (owner && !named->second->done) {
            s.byOwner.emplace(owner->Id(), named->second);
        }
        return named->second;
    }
    if ((owner && s.byOwner.count(owner->Id()) != 0) || s.running >= kMaxLookupThreads) {
        return nullptr;
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    const NameResolver resolver = s.resolver;
    if (!NetStartThread([lookup, resolver] { RunLookup(lookup, resolver); })) {
        *failed = true;
        return nullptr;
    }
    ++s.running; // the thread's end waits for the lock held here
    s.byName.emplace(host, lookup);
    if (owner) {
        s.byOwner.emplace(owner->Id(), lookup);
    }
    return lookup;
}

} // namespace

int ResolveName(const std::string& host, std::vector<NetAddress>* addresses, const NetWaker* waker,
                NetDeadline deadline) {
    Lookups& s = State();
    std::shared_ptr<Lookup> lookup;
    for (;;) {
        bool failed = false;
        try {
            std::lock_guard<std::mutex> hold(s.lock);
            if (!lookup) {
                lookup = FindOrStart(s, host, waker, &failed);
            }
            if (lookup && lookup->done) {
                *addresses = lookup->addresses;
                return lookup->result;
            }
        } catch (const std::bad_alloc&) {
            return kNetFailed;
        }
        if (failed) {
            return kNetFailed;
        }
        if (NetClock::now() >= deadline) {
            return kNetTimedOut; // the lookup goes on alone and answers the next request
        }
        if (waker ? waker->Wait(5)
                  : (std::this_thread::sleep_for(std::chrono::milliseconds(5)), false)) {
            return kNetCancelled;
        }
    }
}

int RunningLookupThreads() {
    Lookups& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.running;
}

void SetNameResolverForTesting(NameResolver resolver) {
    Lookups& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    s.resolver = resolver;
}

void ForgetFinishedLookups() {
    Lookups& s = State();
    std::lock_guard<std::mutex> hold(s.lock);
    for (auto it = s.byName.begin(); it != s.byName.end();) {
        it = it->second->done ? s.byName.erase(it) : std::next(it);
    }
}

int NetResolve(const std::string& host, std::vector<NetAddress>* addresses, const NetWaker* waker,
               NetDeadline deadline) {
    NetAddress literal;
    if (NetParseAddress(host, &literal)) {
        addresses->assign(1, literal);
        return 0;
    }
    return ResolveName(host, addresses, waker, deadline);
}

} // namespace tolvane
