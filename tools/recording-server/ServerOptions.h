// Command line of the recording server, including the ways it can be told to misbehave so that
// tests can see how a player copes with a server that bends the rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::recording {

struct ServerOptions {
    std::string EventsDir;        // empty: the sample events beside the program
    uint16_t Port = 0;            // 0: the system picks one
    int IdleTimeoutSeconds = 300; // exit after this long without traffic; 0: never
    bool Quiet = false;           // no line per request on the standard error
    int HeadTimeoutMs = 10000;    // a connection's request head must arrive within this (else 408)

    // Misbehaviour
    bool NoLength = false;    // parts without Content-Length
    bool LengthFirst = false; // Content-Length before Content-Type
    std::string Boundary = "tolvaneframe";
    bool QuoteBoundary = false; // boundary="..." in the response header
    int CloseAfter = -1;        // close the connection after this many frames
    int StallAfter = -1;        // after this many frames send nothing, keep the connection
    int StallForMs = -1;        // with StallAfter: close after stalling this long; -1: never
    int MaxFrames = -1;         // serve no more than this many frames of any event; -1: all
    int TrickleMs = 0;          // pause between chunks of every response
    size_t TrickleChunk = 1;    // bytes per chunk while trickling
    int OversizeAfter = -1;     // the part after this many frames is padded to OversizeBytes
    size_t OversizeBytes = 16777217;
    std::string StatusLine; // every response starts with this status line instead
};

// Parses argv; on failure returns nothing and sets error. "--help" sets error to the usage text
// and help to true; so does "--version", with the version line.
std::optional<ServerOptions> ParseServerOptions(int argc, char** argv, std::string& error,
                                                bool& help);

extern const char kServerUsage[];

} // namespace tolvane::recording
