#pragma once

// Completion delivery to the thread that reads. A host posts an
// asynchronous read's completion to the interface's event source from a
// thread of its own; the completion runs only when the thread whose run
// loop holds the source runs that loop, so each reader thread sees its own
// completions on itself, in order.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class RunLoopSource {
public:
    // Queues a completion. Any thread; dropped once the source is invalid.
    void post(std::function<void()> completion);
    // Drops what is queued and refuses further completions. Any thread;
    // a completion already running finishes.
    void invalidate();
    bool isValid() const;

private:
    friend class RunLoop;
    // The oldest queued completion, or an empty function.
    std::function<void()> take();

    mutable std::mutex mMutex;
    std::deque<std::function<void()>> mQueue; // guarded by mMutex
    bool mValid = true;                       // guarded by mMutex
};

// An interface's event source: the one it holds while that is still valid,
// else a new one, which it then holds.
std::shared_ptr<RunLoopSource> heldOrNewSource(std::shared_ptr<RunLoopSource> &held);

// One run loop per thread, made on first use. Its methods are called on
// its own thread only.
class RunLoop {
public:
    static RunLoop &current();

    // Attaches a source; the loop holds it weakly (the owner keeps it).
    void addSource(const std::shared_ptr<RunLoopSource> &source);
    // Runs one queued completion of an attached source without waiting;
    // false when there was none.
    bool runOnce();

private:
    std::vector<std::weak_ptr<RunLoopSource>> mSources;
};

} // namespace platform
