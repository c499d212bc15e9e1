// ThreadSanitizer builds of the tests only. Qt's raster painting and image
// scaling cut a large drawing into pieces, hand them to Qt's global thread
// pool and wait for them on a semaphore; the hand-over happens inside
// uninstrumented Qt, so ThreadSanitizer sees each task made on the painting
// thread and freed on a pool thread without the synchronisation between,
// and reports races in the pool's own bookkeeping. This is the one pool
// entry Qt's GUI library calls: defined in the test executable, it takes
// the place of Qt's, and each piece runs at once on the thread that paints.
// The drawing is the same; only no pool thread takes part.

#include <QThreadPool>

#include <functional>

void QThreadPool::start(std::function<void()> functionToRun, int) {
    functionToRun();
}
