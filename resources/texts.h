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

}  // namespace nelvik::resources
