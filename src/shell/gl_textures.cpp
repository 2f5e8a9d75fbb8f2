#include "shell/gl_textures.hpp"

#include <SDL_opengl.h>

namespace orvane::shell {
namespace {

GLint gl_filter(TextureFilter filter) {
  return filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
}

}  // namespace

void GlTextures::upload(TextureHandle::State& state, ColorImage&& premultiplied,
                        const TextureOptions& options) {
  if (!alive_) return;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  if (state.id == 0) {
    GLuint name = 0;
    glGenTextures(1, &name);
    state.id = name;
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(state.id));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(options.minification));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(options.magnification));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // Same texture name, new storage: the handle's identity stays while the size follows the image.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(premultiplied.width),
               static_cast<GLsizei>(premultiplied.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               premultiplied.rgba.empty() ? nullptr : premultiplied.rgba.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // The GPU holds the content now; the pixels are freed when the image goes out of scope.
}

void GlTextures::release(TextureHandle::State& state) {
  if (alive_ && state.id != 0) {
    const auto name = static_cast<GLuint>(state.id);
    glDeleteTextures(1, &name);
  }
  state.id = 0;
}

}  // namespace orvane::shell
