// A tiny synthetic LED font for tests, and helpers that work out what a text looks like from
// the glyph definitions directly (not through the text strip), so that expected frames do not
// come from the code under test.
//
// Glyphs (columns leftmost first, bit r = row r):
//   'A'  3 columns: rows 0..3, rows 4..7, rows 8..11 (each column a different band)
//   'B'  2 columns: all 12 rows lit
//   'C'  4 columns: single LEDs in rows 0, 1, 10, 11
//   'E'  5 columns: 0x111, 0x222, 0x444, 0x888, 0xFFF
//   'H'  2 columns with bits above row 11: 0xF000F and 0x8001 (rows 0..3 + bits 16..19; row 0 + 15)
//   'I'  1 column: rows 0..7
//   'M' 20 columns (the widest a glyph can be): column i = (i + 1) * 0x81 & 0xFFF
//   'T'  1 column: rows 8..11 only
//   'Z'  width word 25, which counts as 0: one column, 0x555
//   ' '  2 dark columns
// Every other byte has width word 0 and a dark column 0: one dark column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/frame_store.h"
#include "render/led_font.h"
#include "render/random.h"
#include "render/render_state.h"

namespace nelvik::testing {

inline void setGlyph(render::GlyphTable& glyphs, unsigned char code,
                     std::initializer_list<std::uint32_t> columns) {
  render::GlyphRecord& record = glyphs[code];
  record.fill(0);
  int i = 0;
  for (std::uint32_t column : columns) record[i++] = column;
  record[render::kGlyphWidthWord] = static_cast<std::uint32_t>(columns.size() - 1);
}

inline render::GlyphTable tinyFont() {
  render::GlyphTable glyphs{};
  setGlyph(glyphs, 'A', {0x00F, 0x0F0, 0xF00});
  setGlyph(glyphs, 'B', {0xFFF, 0xFFF});
  setGlyph(glyphs, 'C', {0x001, 0x002, 0x400, 0x800});
  setGlyph(glyphs, 'E', {0x111, 0x222, 0x444, 0x888, 0xFFF});
  setGlyph(glyphs, 'H', {0xF000F, 0x8001});
  setGlyph(glyphs, 'I', {0x0FF});
  setGlyph(glyphs, 'T', {0xF00});
  setGlyph(glyphs, ' ', {0, 0});
  render::GlyphRecord& wide = glyphs['M'];
  for (int i = 0; i < 20; ++i) wide[i] = ((i + 1) * 0x81u) & 0xFFFu;
  wide[render::kGlyphWidthWord] = 19;
  glyphs['Z'][0] = 0x555;
  glyphs['Z'][render::kGlyphWidthWord] = 25;
  return glyphs;
}

// The glyph columns of a text, character after character, as the font defines them.
inline std::vector<render::ColumnWord> textColumns(const render::GlyphTable& glyphs,
                                                   std::string_view text) {
  std::vector<render::ColumnWord> columns;
  for (char ch : text) {
    const render::GlyphRecord& record = glyphs[static_cast<unsigned char>(ch)];
    std::uint32_t w = record[render::kGlyphWidthWord];
    if (w >= 20) w = 0;
    for (std::uint32_t i = 0; i <= w; ++i) columns.push_back(record[i]);
  }
  return columns;
}

// The board image of a text that starts at column 0: its first 256 columns, dark after its end.
inline render::Frame imageOf(const render::GlyphTable& glyphs, std::string_view text) {
  render::Frame image{};
  const std::vector<render::ColumnWord> columns = textColumns(glyphs, text);
  for (std::size_t i = 0; i < columns.size() && i < image.size(); ++i) image[i] = columns[i];
  return image;
}

// A fresh engine state with the tiny font loaded and the store allocated and reset.
inline std::unique_ptr<render::RenderState> freshState() {
  auto rs = std::make_unique<render::RenderState>();
  rs->glyphs = tinyFont();
  render::allocate(rs->store);
  return rs;
}

inline render::Frame darkFrame() {
  return render::Frame{};
}

// Work-area frame k, as the last renderer left it.
inline const render::Frame& frameAt(const render::RenderState& rs, int k) {
  return rs.store.workArea[k];
}

// A fresh state whose CurrentText is `text` (as a static text would leave it), with the preview
// position away from 0 so that a renderer that resets it shows.
inline std::unique_ptr<render::RenderState> withText(const std::string& text) {
  auto rs = freshState();
  rs->store.currentText = text;
  rs->store.previewPosition = 55;
  return rs;
}

// One LED put out as the sparkle effects choose it: random (column, row) pairs until a lit one,
// 1256 pairs at the most; the last pair goes out, lit or not. A search that gave up counts in
// `givenUp`.
inline void putOutRandomLed(render::Frame& frame, render::Random& rng, int* givenUp) {
  std::uint32_t col = 0, row = 0;
  int tries = 0;
  do {
    col = rng.next() % 256;
    row = rng.next() % 12;
    ++tries;
  } while ((frame[col] >> row & 1u) == 0 && tries < 1256);
  if ((frame[col] >> row & 1u) == 0) ++*givenUp;
  frame[col] &= ~(1u << row) & 0xFFFu;
}

// What a renderer leaves at its end: the sequence ends at work-area frame `last` (the count
// set), the board shows `shown`, and the preview starts again at frame 0.
inline void expectEndsAt(const render::RenderState& rs, int last, const render::Frame& shown) {
  EXPECT_EQ(rs.store.pendingCount, last);
  EXPECT_TRUE(rs.store.pendingSet);
  EXPECT_EQ(rs.store.previewPosition, 0u);
  EXPECT_EQ(rs.store.shownImage, shown);
}

}  // namespace nelvik::testing
