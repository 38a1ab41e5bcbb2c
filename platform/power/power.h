// Keeping the machine awake: a sleep inhibitor of the desktop's login manager, held while a
// program does something that suspend would ruin (recording a disc).
#pragma once

#include <memory>

namespace vexa::power {

class SleepInhibitor {
  public:
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the inhibitor (why: a short text for the user) or gives it back. Answers whether
    // the machine is now kept awake; false where there is no login manager to ask.
    bool hold(bool on, const char* why = "Recording an audio CD");
    bool held() const;

  private:
    int descriptor_ = -1;  // the inhibitor lasts while this descriptor is open
};

}  // namespace vexa::power
