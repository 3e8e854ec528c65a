#pragma once
// A process list of the test run's own, for the test programs that start,
// find or end DAZEVAVIZ.EXE processes (the product's forced termination ends
// every process of that name it can see).
//
// On Linux, such a program's main (private_processes_main.cpp, linked by
// wardenix_test(... PRIVATE_PROCESSES)) first calls enter_private_processes:
// the test run then goes on as process 2 of a PID namespace of its own, under
// an init (process 1) that reaps every orphan, with a mount namespace holding
// a /proc of that PID namespace and a network namespace with its own loopback,
// so ports are private too. Without root, a user namespace maps the user onto
// itself first. When process 1 exits, after the run, the kernel kills whatever
// is left in the namespace: nothing the tests start outlives them, and nothing
// outside is seen or touched. Listing the tests (--gtest_list_tests) needs no
// namespace and gets none.
//
// Where the system refuses the namespaces, the run goes on in the machine's
// process list and private_processes_unavailable() says why; the tests that
// find or end processes by name skip then (WARDENIX_REQUIRE_PRIVATE_PROCESSES).
// WARDENIX_PRIVATE_PROCESSES=0 in the environment asks for no namespace (for
// a debugger, say), with the same effect.
//
// Every test that skips for want of namespaces does so through
// WARDENIX_SKIP_WITHOUT_NAMESPACES or note_refused below: on a machine that
// should give them, WARDENIX_REQUIRE_NAMESPACES=1 in the environment turns
// such a skip into a failure, so that a run where they silently did not run
// cannot pass.
//
// On Windows, nothing changes: under Wine each test program runs in a prefix,
// and with it a process list, of its own (scripts/wine-run.sh).
#include <gtest/gtest.h>

#include <string>

namespace wardenix::testing {

// Called first in main, before GoogleTest sees the arguments. Returns in the
// process that runs the tests; every other process it creates ends with the
// run and exits with the run's status.
void enter_private_processes(int argc, char** argv);

// Empty when this process's view of processes (and ports) is the test run's
// own; else the reason it is not.
const std::string& private_processes_unavailable();

// WARDENIX_REQUIRE_NAMESPACES=1: this machine gives namespaces, and a test
// that finds them refused fails instead of skipping.
bool namespaces_required();

// For one case of a test that goes on with its others: the system refuses
// `what` (a namespace, a collector of orphans) here. A note on the output, or
// a failure where namespaces are required and `what` is one.
void note_refused(const std::string& what, bool is_namespace);

}  // namespace wardenix::testing

// In a test or its fixture's SetUp: ends it as skipped, saying why, or as
// failed where namespaces are required.
#define WARDENIX_SKIP_WITHOUT_NAMESPACES(why)                                           \
  do {                                                                                  \
    if (::wardenix::testing::namespaces_required()) {                                   \
      GTEST_FAIL() << (why) << " (where WARDENIX_REQUIRE_NAMESPACES=1 expects them)";   \
    }                                                                                   \
    GTEST_SKIP() << (why);                                                              \
  } while (false)

// In a test or its fixture's SetUp: skips the test unless the processes it
// sees are the run's own. (A fixture's TearDown runs after such a skip too.)
#define WARDENIX_REQUIRE_PRIVATE_PROCESSES()                                                  \
  do {                                                                                        \
    const std::string& wardenix_why = ::wardenix::testing::private_processes_unavailable(); \
    if (!wardenix_why.empty()) WARDENIX_SKIP_WITHOUT_NAMESPACES(wardenix_why);                \
  } while (false)
