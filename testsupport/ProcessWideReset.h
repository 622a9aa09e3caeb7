// What a test leaves behind for the whole process and the next test of the
// binary must not inherit, put back after every test by the project's test
// mains: a binary passes run whole (all its tests in one process) as it does
// one test per process.
//
// Put back after each test:
// - the shutdown deadline (CShutdownDeadline): an ending program's code
//   under test (a controller's destructor, a quit signal's hook) begins it,
//   and once begun it bounds, and after its end refuses, every later wait on
//   a peer of the process (a connect, a handshake).
#pragma once

namespace testenv {

// Registers the listener with GoogleTest (which owns it). Called by the test
// mains once GoogleTest is initialised, before the tests run.
void AddProcessWideReset();

}  // namespace testenv
