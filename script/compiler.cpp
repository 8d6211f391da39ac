#include "script/compiler.h"

#include <algorithm>

#include "render/exit_effects.h"
#include "render/hold.h"
#include "render/picture_renderer.h"
#include "render/presence_effects.h"
#include "render/running_text.h"
#include "render/static_text.h"
#include "script/picture_file.h"

namespace nelvik::script {

void compileScript(render::RenderState& rs, std::span<const CommandLine> list) {
  render::reset(rs.store);
  // Every compile reads its fonts and pictures afresh (a file may have changed since the last
  // one); within the compile each file is read once, when first named.
  rs.glyphsFrom.valid = false;
  rs.pictures.entries.clear();
  for (const CommandLine& line : list) compileLine(rs, line);
  rs.pictures.entries.clear();  // the pictures' memory is not kept between compiles
  if (list.empty()) {
    rs.store.pendingCount = 0;
    rs.store.previewPosition = 0;
  }
}

namespace {

// A picture line loads no font: the glyphs stay those of the lines before. A picture that is
// missing or does not decode draws nothing and adds nothing, and the current text or picture
// stays as it was.
void compilePicture(render::RenderState& rs, const DisplayCommand& c) {
  const render::LedPicture* picture = loadPictureOnce(rs.pictures, c.text, c.flag);
  rs.store.pendingSet = false;
  if (picture)
    // Taken unsigned like a static text's: a negative number of seconds is refused.
    render::renderPicture(rs, *picture, static_cast<std::uint32_t>(c.seconds), c.effect);
  render::append(rs.store);
}

}  // namespace

void compileLine(render::RenderState& rs, const CommandLine& line) {
  const std::optional<DisplayCommand> command = parseCommandLine(line);
  if (!command) return;
  if (command->kind == CommandKind::Picture) {
    compilePicture(rs, *command);
    return;
  }
  // The name is a bare file name of the current folder, in code page 1257 like the rest of the
  // line; any other name (a path, a device name) is a missing font, so a script from someone
  // else never reads a file elsewhere. A font that does not open leaves the glyphs of the last
  // font that did.
  render::loadFontOnce(rs.glyphs, rs.glyphsFrom, command->fontFile);
  rs.store.pendingSet = false;
  const DisplayCommand& c = *command;
  switch (c.kind) {
    case CommandKind::StaticText:
      // Taken unsigned: a negative number of seconds is refused like one that is too long.
      render::renderStaticText(rs, c.text, static_cast<std::uint32_t>(c.seconds), c.effect, c.flag);
      break;
    case CommandKind::ExitEffect:
      render::renderExitEffect(rs, c.text, c.effect);
      break;
    case CommandKind::PresenceEffect:
      render::renderPresenceEffect(rs, c.text, c.effect, c.seconds);
      break;
    case CommandKind::RunningText:
      render::renderRunningText(rs, c.text, c.flag);
      break;
    case CommandKind::Picture:
      break;  // compilePicture
    case CommandKind::Hold:
      // A negative number of seconds (only from a hand-edited file) counts as 0: as an unsigned
      // number it would ask for a hold far longer than the sequence.
      render::renderHold(rs, c.text, static_cast<std::uint32_t>(std::max(c.seconds, 0)), c.flag);
      break;
  }
  render::append(rs.store);
}

}  // namespace nelvik::script
