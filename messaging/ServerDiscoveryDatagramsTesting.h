// Test seam of local server discovery. Only tests include this header;
// production code never calls it.
#pragma once

namespace ServerDiscoveryDatagramsTesting {

// The group port used by every finder and publisher created afterwards in
// this process; 0 restores CServerPublisherSocket::PUBLISHER_PORT. Lets a
// test use a port of its own instead of the host-wide one.
void SetDiscoveryPort(unsigned short port);

}  // namespace ServerDiscoveryDatagramsTesting
