#include "playback/ThreadSync.h"

#include <windows.h>

namespace tolvane {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*), "a CONDITION_VARIABLE is one pointer");

void SyncMutex::lock() {
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_));
}

bool SyncMutex::try_lock() {
    return TryAcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)) != 0;
}

void SyncMutex::unlock() {
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_));
}

void SyncCondition::notify_one() {
    WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

void SyncCondition::notify_all() {
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

void SyncCondition::Block(std::unique_lock<SyncMutex>& hold, long ms) {
    // A timed-out sleep returns with the lock held again, like a wake; the caller looks at the
    // clock and its predicate either way.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                              reinterpret_cast<PSRWLOCK>(&hold.mutex()->lock_),
                              ms < 0 ? INFINITE : static_cast<DWORD>(ms), 0);
}

} // namespace tolvane
