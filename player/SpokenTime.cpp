/*
 * Puts lengths of time into English words. SpokenPosition takes its seconds from ElapsedSeconds
 * and EventLength and has SpokenDuration word both, which splits them into units that AppendUnit
 * joins with spaces.
 */
#include "player/SpokenTime.h"

#include <string>

#include "player/TimeText.h"

namespace tolvane {

namespace {

void AppendUnit(std::u16string& text, uint64_t count, const char16_t* unit) {
    if (!text.empty()) {
        text += u' ';
    }
    for (char c : std::to_string(count)) {
        text += static_cast<char16_t>(c);
    }
    text += u' ';
    text += unit;
    if (count != 1) {
        text += u's';
    }
}

} // namespace

std::u16string SpokenDuration(uint64_t seconds) {
    const uint64_t hours = seconds / 3600;
    // For 7384 seconds: 7384 / 60 is 123, and 123 % 60 leaves 3 minutes beside the 2 hours.
    const uint64_t minutes = seconds / 60 % 60;
    const uint64_t rest = seconds % 60;
    std::u16string text;
    if (hours != 0) {
        AppendUnit(text, hours, u"hour");
    }
    if (minutes != 0) {
        AppendUnit(text, minutes, u"minute");
    }
    if (rest != 0 || text.empty()) {
        AppendUnit(text, rest, u"second");
    }
    return text;
}

std::u16string SpokenPosition(const PlayerSettings& settings, int32_t position) {
    // A negative position is spoken as frame 0.
    return SpokenDuration(ElapsedSeconds(settings, position < 0 ? 0 : position)) + u" of " +
           SpokenDuration(EventLength(settings));
}

} // namespace tolvane
