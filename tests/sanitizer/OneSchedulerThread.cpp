// Linked into every test program of the ThreadSanitizer tree.
//
// libtbb comes uninstrumented: the sanitizer cannot see a parallel loop hand its bands to the
// worker threads and take them back, so it would report every band as racing with the thread
// that started the loop, and spend minutes building those reports. Loops therefore run on the
// calling thread here, which the other trees do not do; what the sanitizer checks is the work
// handed to threads of our own and to Qt's pools (saves, loads, thumbnails, snapshot
// compression), where a missed lock would bite.
#include <tbb/global_control.h>

namespace {

const tbb::global_control oneSchedulerThread(tbb::global_control::max_allowed_parallelism, 1);

}  // namespace
