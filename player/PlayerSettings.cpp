/*
 * Defines the record's two default texts and the guarded subtraction on which the elapsed and
 * spoken times rest.
 */
#include "player/PlayerSettings.h"

namespace tolvane {

const char16_t kDefaultUserName[] = u"root";
const char16_t kDefaultPassword[] = u"qavro";

uint64_t EventLength(const PlayerSettings& settings) {
    return settings.EventEndTime > settings.EventStartTime
               ? settings.EventEndTime - settings.EventStartTime
               : 0;
}

} // namespace tolvane
