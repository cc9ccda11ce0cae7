// Reads the server policy of a control (control/ServerPolicy.h) from its container and the
// machine (Windows only).
#pragma once

#include <ole2.h>

#include <string>

#include "control/ServerPolicy.h"

namespace tolvane {

// The URL of the page the control is on: the display name of the client site's container
// moniker, or else the location of the browser the site's service provider offers; empty when
// the container names no page.
std::u16string PageUrl(IOleClientSite* site);

// The policy for the control on this site: limited to the page's host and the machine policy's
// AllowedServers when the container names a page, not limited otherwise.
ServerPolicy ReadServerPolicy(IOleClientSite* site);

} // namespace tolvane
