/*
 * Clears a shared sig_atomic_t flag and installs a handler that only sets it, then hands the
 * earlier SIGINT handler back when the watch ends; abortRequest reads the flag.
 */
#include "tools/xvcd/interrupt_watch.h"

#include <csignal>

namespace vexa::tools {
namespace {

volatile std::sig_atomic_t gInterrupted = 0;

void onInterrupt(int) {
    gInterrupted = 1;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    gInterrupted = 0;
    previous_ = std::signal(SIGINT, onInterrupt);
}

InterruptWatch::~InterruptWatch() {
    std::signal(SIGINT, previous_);
}

int32_t InterruptWatch::abortRequest() const {
    return gInterrupted ? 1 : 0;
}

}  // namespace vexa::tools
