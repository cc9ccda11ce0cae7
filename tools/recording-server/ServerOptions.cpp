/*
 * Turns the command line into a ServerOptions, going from left to right and starting from the
 * defaults in the struct. An argument of the form "--name=value" is split first, then matched in
 * one chain whose branches fetch and check values through three lambdas: flag, take and number.
 * The first bad argument ends the parse with its message in error, while a repeated option keeps
 * its last value. --help and --version also return no options, and help tells them from a failure.
 */
#include "tools/recording-server/ServerOptions.h"

#include "TolvaneVersion.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace tolvane::recording {

// The defaults are typed out as plain text, so a change to an initialiser in ServerOptions needs
// the same change here. The header's extern declaration gives this const array external linkage;
// without it the name would be local to this unit.
const char kServerUsage[] =
    "usage: recording-server [options]\n"
    "  --events DIR          folder of events, one folder per event id (default: the sample "
    "events)\n"
    "  --port N              port on 127.0.0.1 (default 0: the system picks one)\n"
    "  --version             print the version and exit\n"
    "  --idle-timeout S      exit after S seconds without traffic (default 300; 0: never)\n"
    "  --quiet               no line per request on the standard error\n"
    "  --head-timeout MS     answer 408 and close a connection whose request has not come\n"
    "                        within MS ms (default 10000)\n"
    "misbehaviour, for tests:\n"
    "  --no-length           parts without Content-Length\n"
    "  --length-first        Content-Length before Content-Type in every part\n"
    "  --boundary NAME       multipart boundary name (default tolvaneframe)\n"
    "  --quote-boundary      send the boundary quoted: boundary=\"NAME\"\n"
    "  --close-after N       close the connection after N frames\n"
    "  --stall-after N       after N frames send nothing more and keep the connection open\n"
    "  --stall-for MS        with --stall-after: close the connection after stalling MS ms\n"
    "  --frames N            serve only the first N frames of every event\n"
    "  --trickle MS          send every response in small chunks, MS milliseconds apart\n"
    "  --trickle-chunk N     bytes per chunk while trickling (default 1)\n"
    "  --oversize-after N    the part after N frames is padded with zero bytes to the oversize\n"
    "  --oversize-bytes N    size of the oversize part (default 16777217, one byte over the\n"
    "                        largest frame the control plays)\n"
    "  --status-line TEXT    start every response with this status line\n";

namespace {

// Up to 18 digits fit a long long, so v needs no overflow check while it grows. Signs are refused,
// and value is left alone on failure.
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
    if (text.empty() || text.size() > 18)
        return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high)
        return false;
    value = v;
    return true;
}

bool HasLineBreak(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

std::optional<ServerOptions> ParseServerOptions(int argc, char** argv, std::string& error,
                                                bool& help) {
    ServerOptions options;
    help = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool inlineValue = false;
        // Splits at the first '=': "--events=/a=b" becomes "--events" and "/a=b". Without the
        // leading "--" the argument stays whole.
        if (size_t eq = arg.find('='); arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        auto flag = [&](bool& target) {
            if (inlineValue) {
                error = std::string(arg) + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // Uses the inline value if there is one, even an empty one, else the next argument as it
        // stands, so "--events --quiet" takes "--quiet" as the folder. Moving i on keeps the loop
        // from reading the value as an option.
        auto take = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        // On failure out is left alone, so n stays 0 and the branch stores a 0 that is dropped
        // with options when the loop returns. The upper bound a branch passes must fit the type it
        // casts n to.
        auto number = [&](long long low, long long high, long long& out) {
            if (!take())
                return false;
            if (!ParseNumber(value, low, high, out)) {
                error = std::string(arg) + ": not a number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ": " + std::string(value);
                return false;
            }
            return true;
        };
        long long n = 0;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            help = true;
            error = kServerUsage;
            return std::nullopt;
        } else if (arg == "--version") {
            help = true;
            error = "recording-server " TOLVANE_VERSION_TEXT "\n";
            return std::nullopt;
        } else if (arg == "--events") {
            ok = take();
            if (ok)
                options.EventsDir = std::string(value);
        } else if (arg == "--port") {
            ok = number(0, 65535, n);
            options.Port = uint16_t(n);
        } else if (arg == "--idle-timeout") {
            ok = number(0, 86400 * 7, n);
            options.IdleTimeoutSeconds = int(n);
        } else if (arg == "--head-timeout") {
            ok = number(1, 3600000, n);
            options.HeadTimeoutMs = int(n);
        } else if (arg == "--quiet") {
            ok = flag(options.Quiet);
        } else if (arg == "--no-length") {
            ok = flag(options.NoLength);
        } else if (arg == "--length-first") {
            ok = flag(options.LengthFirst);
        } else if (arg == "--boundary") {
            ok = take();
            // ok is tested first so that a missing value keeps the message from take. A quote
            // would end the quoted form of the boundary early, and a line break would end the
            // header line.
            if (ok && (value.empty() || value.size() > 70 || HasLineBreak(value) ||
                       value.find('"') != std::string_view::npos)) {
                error = "--boundary: 1 to 70 characters, no quote or line break";
                ok = false;
            }
            if (ok)
                options.Boundary = std::string(value);
        } else if (arg == "--quote-boundary") {
            ok = flag(options.QuoteBoundary);
        } else if (arg == "--close-after") {
            // 0 is a real count here, distinct from the default -1 of an option not given.
            ok = number(0, 1 << 30, n);
            options.CloseAfter = int(n);
        } else if (arg == "--stall-after") {
            ok = number(0, 1 << 30, n);
            options.StallAfter = int(n);
        } else if (arg == "--stall-for") {
            ok = number(0, 3600 * 1000, n);
            options.StallForMs = int(n);
        } else if (arg == "--frames") {
            ok = number(0, 1 << 30, n);
            options.MaxFrames = int(n);
        } else if (arg == "--trickle") {
            ok = number(1, 10000, n);
            options.TrickleMs = int(n);
        } else if (arg == "--trickle-chunk") {
            // At least 1, since chunks of no bytes would never get a response out.
            ok = number(1, 1 << 20, n);
            options.TrickleChunk = size_t(n);
        } else if (arg == "--oversize-after") {
            ok = number(0, 1 << 30, n);
            options.OversizeAfter = int(n);
        } else if (arg == "--oversize-bytes") {
            ok = number(1, 64 << 20, n);
            options.OversizeBytes = size_t(n);
        } else if (arg == "--status-line") {
            ok = take();
            if (ok && HasLineBreak(value)) {
                error = "--status-line: no line break";
                ok = false;
            }
            if (ok)
                options.StatusLine = std::string(value);
        } else {
            // argv[i] and not arg, so that "--foo=1" is shown whole; take has not run in this
            // branch, so i still points at it.
            error = "unknown option " + std::string(argv[i]) + "\n" + kServerUsage;
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    return options;
}

} // namespace tolvane::recording
