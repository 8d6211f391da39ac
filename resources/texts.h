// Every text the program shows: messages, captions, titles and button texts, in the code page
// 1257 bytes that all text inside the program is (0xE4 a-umlaut, 0xF5 o-tilde, 0xF6 o-umlaut,
// 0xFC u-umlaut, 0xD5 O-tilde, 0xC4 A-umlaut ...). A string is split after an escape, so that
// the letters after it are not read as more hexadecimal digits.
#pragma once

namespace nelvik::resources {

// ---- Files ------------------------------------------------------------------------------------

// A command file could not be saved (the old file is kept).
inline constexpr const char* kSaveFailed =
    "Faili salvestamine eba\xF5"
    "nnestus!";
// The settings file could not be saved at exit (the old file is kept).
inline constexpr const char* kSettingsSaveFailed =
    "Seadete faili salvestamine eba\xF5"
    "nnestus!";

// ---- Upload -----------------------------------------------------------------------------------

// Shown after "Valmis" when the board's memory could not hold the whole video: the frames the
// board received of all the frames, then the same in seconds at 20 frames a second with a
// decimal comma ("Videovoog ei mahtunud nelviku mällu! Nelviksse salvestati 1336 kaadrit
// 6000-st (66,8 sekundit 300,0-st)."). printf arguments: %u, %u, %s, %s.
inline constexpr const char* kStreamCutFormat =
    "Videovoog ei mahtunud nelviku m\xE4"
    "llu! Nelviksse salvestati %u kaadrit %u-st (%s sekundit %s-st).";

}  // namespace nelvik::resources
