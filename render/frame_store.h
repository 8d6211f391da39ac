// The frame store: the compiled video sequence, the work area the renderers draw into, and the
// renderer state handed from one command to the next.
//
// Renderer contract. A renderer draws the frames 0..P of its command into workArea, sets
// pendingCount = P and pendingSet = true, and leaves shownImage equal to what the board shows
// when the command ends. The compiler then calls append(), which copies those frames into the
// sequence from slot frameCount on and advances frameCount by P. The command's frame 0 lands on
// the slot that held the previous command's closing frame P, so consecutive commands share one
// slot. A renderer that draws nothing (a refused static text, a hold of 0 seconds) leaves
// pendingSet false, and append() then adds nothing. P = -1 (an exit effect without effect)
// takes one frame back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nelvik::render {

// One column of LEDs: bit r is row r, row 0 at the bottom, row 11 at the top. The board shows
// bits 0..11; some effects leave bits 12..15 set and frames keep them.
using ColumnWord = std::uint32_t;

inline constexpr int kFrameColumns = 256;  // frame width; columns 96..255 are an invisible margin
inline constexpr int kBoardColumns = 96;   // columns 0..95 are on the board
inline constexpr int kBoardRows = 12;      // rows 0..11
inline constexpr int kSequenceFrames = 6000;             // sequence slots 0..5999 hold the stream
inline constexpr int kStoreFrames = 6100;                // frames allocated in each table
inline constexpr std::size_t kCurrentTextBytes = 11000;  // CurrentText buffer, NUL included

using Frame = std::array<ColumnWord, kFrameColumns>;

struct FrameStore {
  std::vector<Frame> sequence;        // kStoreFrames after allocate(); slots 6000..6099 never used
  std::vector<Frame> workArea;        // kStoreFrames after allocate(); renderers write 0..P
  std::uint32_t frameCount = 0;       // slot of the next command's frame 0; 1..6000 after reset
  std::int32_t pendingCount = 0;      // P of the last renderer
  bool pendingSet = false;            // the last renderer drew frames (see the contract above)
  std::uint32_t previewPosition = 0;  // slot the preview draws next
  Frame shownImage{};                 // what the board shows after the last command; survives reset
  std::string currentText;  // text of the last static text, at most kCurrentTextBytes - 1 bytes
  // The image of the last picture shown like a static text (its last frame shown, for an
  // animation), while no static text has come since: exit and presence effects and holds then
  // work on it instead of the current text. Empty after reset and after every static text.
  std::optional<Frame> currentPicture;
  // How far the tables may hold frames that are not dark: sequence slots 0..sequenceUsed-1 and
  // work-area frames 0..workUsed-1. Every other frame of slots 0..5999 is dark, so reset() clears
  // only these and a compile costs what its script draws, not two tables of 6000 frames.
  std::uint32_t sequenceUsed = kStoreFrames;
  std::uint32_t workUsed = kStoreFrames;
};

// Bit of row r: 1 << r for r = 0..15, 0 for any other value (negative numbers included).
constexpr ColumnWord rowBit(std::int64_t row) {
  return row >= 0 && row <= 15 ? ColumnWord{1} << row : 0u;
}

// Allocates both tables (kStoreFrames frames each) and resets the store. Returns false when
// the memory cannot be had; the store must not be used then.
bool allocate(FrameStore& store);

// Whether a compile made nothing to play or send: slot 0 is the dark start every reset leaves,
// so a store whose frameCount is still 1 (or 0, before a reset) holds no frame of the script.
inline bool makesNoFrames(const FrameStore& store) {
  return store.frameCount <= 1;
}

// Clears slots 0..5999 of both tables, sets frameCount and pendingCount to 1 and empties
// currentText and currentPicture. shownImage is kept. (The compiler also clears the first
// StreamImage byte.) Only the frames that may have been drawn since the last reset are written:
// those that append() handed on (frames 0..P of each renderer, the sequence slots it filled)
// and the slots up to frameCount.
void reset(FrameStore& store);

// Copies the last renderer's frames into the sequence and advances frameCount, capped at 6000
// and never below 0. Only the frames that can be seen are copied: slots frameCount..frameCount+P
// within 0..5999.
void append(FrameStore& store);

}  // namespace nelvik::render
