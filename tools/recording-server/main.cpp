// recording-server: a small camera recording server that plays recorded events to players over
// HTTP, on 127.0.0.1 only. The first line it prints names the address and port it listens on.
#include "tools/recording-server/RecordingServer.h"
#include "tools/recording-server/ServerOptions.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits.h>
#include <string>
#include <unistd.h>

namespace {

// A signal handler gets no context argument, so it finds the server's stop signal here. Null
// outside the span in which the server can be stopped.
const tolvane::recording::StopSignal* g_stop = nullptr;

extern "C" void OnStopSignal(int) {
    if (g_stop)
        g_stop->Raise();
}

// The sample events made by the build, beside the program's own folder.
std::string DefaultEventsDir() {
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte is kept free for it.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "events";
    path[n] = '\0';
    std::string exe(path);
    // Two cuts at the last slash: /opt/rec/bin/server gives /opt/rec/bin, then /opt/rec, and so
    // /opt/rec/events/samples.
    std::string dir = exe.substr(0, exe.rfind('/'));
    return dir.substr(0, dir.rfind('/')) + "/events/samples";
}

} // namespace

int main(int argc, char** argv) {
    using namespace tolvane::recording;
    std::string error;
    bool help = false;
    std::optional<ServerOptions> options = ParseServerOptions(argc, argv, error, help);
    // Both a help request and bad arguments arrive without options; help goes to stdout with code
    // 0, an error to stderr with code 2.
    if (!options) {
        std::fputs(error.c_str(), help ? stdout : stderr);
        if (!help)
            std::fputc('\n', stderr);
        return help ? 0 : 2;
    }
    std::string eventsDir = options->EventsDir.empty() ? DefaultEventsDir() : options->EventsDir;
    // On a folder, X_OK is the right to reach the files inside it.
    if (::access(eventsDir.c_str(), R_OK | X_OK) != 0) {
        std::fprintf(stderr, "recording-server: cannot read the events folder %s\n",
                     eventsDir.c_str());
        return 1;
    }
    RecordingServer server(*options, eventsDir);
    if (!server.Listen()) {
        std::fprintf(stderr, "recording-server: cannot listen on 127.0.0.1:%u: %s\n",
                     unsigned(options->Port), std::strerror(errno));
        return 1;
    }
    // Set before the handlers are installed, so the first signal already finds it.
    g_stop = &server.Stopper();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("Listening on 127.0.0.1:%u\n", unsigned(server.Port()));
    std::printf("Events from %s\n", eventsDir.c_str());
    // Stdout into a pipe is buffered in full; without the flush a waiting parent process would not
    // see the port while Run is busy.
    std::fflush(stdout);
    server.Run();
    // Cleared while the server still exists, so a late signal does not touch a destroyed object.
    g_stop = nullptr;
    if (!options->Quiet)
        std::fprintf(stderr, "recording-server: stopped\n");
    return 0;
}
