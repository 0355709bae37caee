// Idle engine threads sleep instead of spinning.
//
// The engine runs inside the host's JVM on a workstation whose cores the
// JVM's own threads, the user's programs and other runs share. By default the
// OpenMP run time keeps the threads of a finished parallel region spinning
// for a while, and threads that wait at a barrier spin too, taking the cores
// that the threads still working (or other programs) need. This small library
// sets OMP_WAIT_POLICY=passive before the run time reads its settings, unless
// the user has chosen a wait policy (OMP_WAIT_POLICY) or a spin count
// (GOMP_SPINCOUNT) of their own.
//
// It must be initialised before the OpenMP run time, which reads the
// environment once, when it is initialised: it is a shared library of its own
// that depends on nothing but the C library. The dynamic loader initialises
// libraries that do not depend on each other in the reverse of the order in
// which they are needed, so it is linked after the run time: listed first,
// it would be initialised last, too late (the run time would keep its
// default policy, spinning for about 300,000 turns after every region).
#include <cstdlib>

namespace {

bool policy_set_here = false;

__attribute__((constructor)) void prefer_sleeping_threads() {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
    policy_set_here = setenv("OMP_WAIT_POLICY", "passive", 0) == 0;
}

}  // namespace

// Whether this library chose the wait policy (the user had set none).
extern "C" __attribute__((visibility("default"))) int limnova_idle_threads_sleep() { return policy_set_here ? 1 : 0; }
