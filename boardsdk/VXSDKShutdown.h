// The SDK's shutdown, for a program that is ending: callable from any thread,
// a quit signal's thread included, before, while or after the program builds
// its facades.
#pragma once

// From now on every wait of the SDK on the board service, in every facade and
// engine of the process (those built later too), ends within `budgetMillis`:
// the blocking request, the connect (its handshake read included), the
// multicast port look-up and a send waiting for the service to take earlier
// bytes (dropped then, and logged) in progress end at once, and each later
// one waits at most what is left of the budget; after it, a request returns
// "no reply" at once without being sent. One-way messages still go out. A later call may
// bring the end of the budget nearer, never move it away; there is no way
// back to the full time-outs. The budget is the process's one: the
// framework's other clients (inter-program window messages) keep to it too.
void VXSDKShutdownAll(unsigned int budgetMillis);
