#include "shell/gl_textures.hpp"

#include <SDL_opengl.h>

#include <algorithm>
#include <string>

#include "shell/page_release.hpp"
#include "shell/texts.hpp"

namespace orvane::shell {
namespace {

constexpr size_t RETIRED_PIXELS_SLICE_BYTES = size_t{2} << 20;

GLint gl_filter(TextureFilter filter) {
  return filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
}

const char* gl_error_name(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case 0x0506:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
      return nullptr;
  }
}

// GL keeps one flag per error kind until it is read; reading them all (a handful at most, and a
// lost context may answer for ever) keeps an earlier call's error from being charged to ours.
void clear_gl_errors() {
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

// Creates the texture name on first use, binds it and sets the fixed parameters.
void bind_with_options(uintptr_t& id, const TextureOptions& options) {
  if (id == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    id = name;
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(options.minification));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(options.magnification));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

TextureFailure failure_of(GLenum error) {
  TextureFailure failure;
  failure.out_of_memory = error == GL_OUT_OF_MEMORY;
  const char* name = gl_error_name(error);
  failure.description = name != nullptr ? name : fill_in(TEXT_GL_ERROR, std::to_string(error));
  return failure;
}

}  // namespace

void GlTextures::retire(uintptr_t name) {
  if (alive_ && name != 0) retired_.push_back(static_cast<uint32_t>(name));
}

void GlTextures::retire_pixels(std::vector<uint8_t>&& pixels, size_t released_bytes) {
  if (!alive_ || pixels.empty()) {
    std::vector<uint8_t>().swap(pixels);
    return;
  }
  retired_pixels_.push_back(RetiredPixels{std::move(pixels), released_bytes});
}

bool GlTextures::delete_retired(std::chrono::microseconds budget) {
  using Clock = std::chrono::steady_clock;
  const auto began = Clock::now();
  bool worked = false;  // at least one texture or slice per call, however short the budget
  const auto spent = [&] { return worked && Clock::now() - began >= budget; };
  while (retired_done_ < retired_.size() && !spent()) {
    const GLuint name = retired_[retired_done_++];
    glDeleteTextures(1, &name);
    worked = true;
  }
  if (retired_done_ >= retired_.size()) {
    retired_.clear();
    retired_done_ = 0;
  }
  // A CPU copy goes back a slice of pages at a time, as large as a strip; freeing what is left
  // of it then costs next to nothing.
  while (!retired_pixels_.empty() && !spent()) {
    RetiredPixels& retired = retired_pixels_.front();
    const size_t size = retired.pixels.size();
    if (retired.released < size) {
      const size_t slice = std::min(size - retired.released, RETIRED_PIXELS_SLICE_BYTES);
      release_pages(retired.pixels.data() + retired.released, slice);
      retired.released += slice;
      worked = true;
    }
    if (retired.released >= size) retired_pixels_.pop_front();
  }
  return has_retired();
}

void GlTextures::delete_strips(TextureHandle::State& state) {
  for (const TextureStrip& strip : state.strips) retire(strip.id);
  state.strips.clear();
}

void GlTextures::note_change(const TextureHandle::State& state, const TexelRect& texels) {
  ++changes_;
  const auto id = reinterpret_cast<ImTextureID>(state.id);
  for (TextureChange& change : changed_) {
    if (change.id != id) continue;
    if (change.width != state.stored_width || change.height != state.stored_height) {
      change = TextureChange{id, state.stored_width, state.stored_height, texels};
    } else {
      change.texels.x0 = std::min(change.texels.x0, texels.x0);
      change.texels.y0 = std::min(change.texels.y0, texels.y0);
      change.texels.x1 = std::max(change.texels.x1, texels.x1);
      change.texels.y1 = std::max(change.texels.y1, texels.y1);
    }
    return;
  }
  changed_.push_back(TextureChange{id, state.stored_width, state.stored_height, texels});
}

void GlTextures::note_unplaced_change() {
  ++changes_;
  unplaced_change_ = true;
}

std::optional<TextureFailure> GlTextures::upload(TextureHandle::State& state,
                                                 ColorImage&& premultiplied,
                                                 const TextureOptions& options,
                                                 const std::optional<TexelRect>& changed) {
  if (!alive_) return std::nullopt;
  if (!state.strips.empty()) note_unplaced_change();
  delete_strips(state);
  clear_gl_errors();
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  const bool had_storage = state.id != 0;
  bind_with_options(state.id, options);
  const auto width = static_cast<GLsizei>(premultiplied.width);
  const auto height = static_cast<GLsizei>(premultiplied.height);
  const bool same_storage = had_storage && state.stored_width == premultiplied.width &&
                            state.stored_height == premultiplied.height &&
                            !premultiplied.rgba.empty();
  TexelRect texels{0, 0, premultiplied.width, premultiplied.height};
  if (same_storage) {
    // The storage stays: only the pixels go in (the whole content, or its changed part).
    if (changed) texels = *changed;
    if (!texels.empty()) {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
      const size_t offset = (size_t{texels.y0} * premultiplied.width + texels.x0) * 4;
      glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(texels.x0),
                      static_cast<GLint>(texels.y0), static_cast<GLsizei>(texels.x1 - texels.x0),
                      static_cast<GLsizei>(texels.y1 - texels.y0), GL_RGBA, GL_UNSIGNED_BYTE,
                      premultiplied.rgba.data() + offset);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
  } else {
    // Same texture name, new storage: the handle's identity stays while the size follows the
    // image.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 premultiplied.rgba.empty() ? nullptr : premultiplied.rgba.data());
  }
  // Out of memory, or a size the driver refuses: the texture has no usable content.
  const GLenum error = glGetError();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (error != GL_NO_ERROR) {
    // Whatever the texture held before is let go as well: an empty texture, not a stale picture.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(state.id));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    clear_gl_errors();
    state.stored_width = 0;
    state.stored_height = 0;
    note_unplaced_change();
    return failure_of(error);
  }
  state.stored_width = premultiplied.width;
  state.stored_height = premultiplied.height;
  note_change(state, texels);
  // The GPU holds the content now; the pixels are freed when the image goes out of scope.
  return std::nullopt;
}

std::optional<TextureFailure> GlTextures::upload_strip(TextureHandle::State& state,
                                                       TextureStrip& strip, const uint8_t* rows,
                                                       const TextureOptions& options) {
  if (!alive_) return std::nullopt;
  clear_gl_errors();
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  bind_with_options(strip.id, options);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(state.width),
               static_cast<GLsizei>(strip.stored_rows), 0, GL_RGBA, GL_UNSIGNED_BYTE, rows);
  const GLenum error = glGetError();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (error != GL_NO_ERROR) {
    clear_gl_errors();
    return failure_of(error);
  }
  return std::nullopt;
}

void GlTextures::strips_complete(TextureHandle::State&) {
  if (alive_) note_unplaced_change();
}

void GlTextures::release(TextureHandle::State& state) {
  if (alive_ && (!state.strips.empty() || state.id != 0)) note_unplaced_change();
  delete_strips(state);
  retire(state.id);
  state.id = 0;
  state.stored_width = 0;
  state.stored_height = 0;
}

}  // namespace orvane::shell
