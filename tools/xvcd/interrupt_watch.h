// Ctrl-C while xvcd follows an engine operation: the signal handler only notes it, and the
// follower hands it to the engine as its abort request.
#pragma once

#include <cstdint>

namespace vexa::tools {

class InterruptWatch {
  public:
    // Takes SIGINT over until the watch ends, then gives the previous handler back.
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // 1 once Ctrl-C was pressed during the watch, else 0: the abort argument of XvGetProgress.
    int32_t abortRequest() const;

  private:
    void (*previous_)(int);
};

}  // namespace vexa::tools
