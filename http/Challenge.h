// Which login schemes a server's 401 offers (RFC 9110, section 11.6.1): each WWW-Authenticate
// value is a list of challenges, a scheme name followed by a token68 or by name=value parameters,
// all comma separated, with commas inside quoted strings taken as text. Parameters of a Digest
// challenge are read by http/DigestAuth.h; here only the schemes count.
#pragma once

#include <vector>

namespace tolvane {

struct OfferedSchemes {
    bool Basic = false;
    bool Digest = false;
    bool Other = false; // a scheme this client does not speak
    bool Any() const { return Basic || Digest || Other; }
};

// Where one challenge stands in the value: from its scheme name up to the next challenge.
struct ChallengeExtent {
    int start = 0;
    int end = 0;
};

// Adds the schemes of one WWW-Authenticate value (after the header's name and colon) to *offered,
// and the extent of each Digest challenge in it to *digests when given. Bounded by length; a
// malformed value adds what it names before the fault.
void ReadChallengeSchemes(const char* value, int length, OfferedSchemes* offered,
                          std::vector<ChallengeExtent>* digests = nullptr);

} // namespace tolvane
